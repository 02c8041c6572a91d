// SPDX-License-Identifier: MIT
// The compositor decisions alone, on what the real compositors of the
// Wayland rows said and drew: no compositor, no window.

#include "platform/wayland/window_manager_workarounds.h"

#include <QtTest>

using tesmo::wayland::CentreFixedDialog;
using tesmo::wayland::DialogCentring;
using tesmo::wayland::FullScreenDevicePixels;
using tesmo::wayland::FullScreenSeen;

Q_DECLARE_METATYPE(DialogCentring)
Q_DECLARE_METATYPE(FullScreenSeen)

class CompositorDecisions : public QObject {
    Q_OBJECT

private slots:
    void fullScreenSize_data();
    void fullScreenSize();
    void dialogCentring_data();
    void dialogCentring();
};

void CompositorDecisions::fullScreenSize_data()
{
    QTest::addColumn<FullScreenSeen>("seen");
    QTest::addColumn<QSize>("drawn");

    // The window's configured size, the preferred scale in 120ths, the
    // output's mode and its xdg_output size, as each compositor sent them;
    // and the device pixels it drew the full-screen window over. sway 1.7
    // and mutter 43 (Debian 12) send no preferred scale.
    QTest::newRow("sway 1.7, 1920x1080 at 1")
        << FullScreenSeen{{1920, 1080}, 0, {1920, 1080}, {1920, 1080}} << QSize(1920, 1080);
    QTest::newRow("sway 1.7, 1920x1080 at 1.25")
        << FullScreenSeen{{1536, 864}, 0, {1920, 1080}, {1536, 864}} << QSize(1920, 1080);
    QTest::newRow("sway 1.7, 1920x1080 at 1.5")
        << FullScreenSeen{{1280, 720}, 0, {1920, 1080}, {1280, 720}} << QSize(1920, 1080);
    QTest::newRow("sway 1.7, 1920x1080 at 2")
        << FullScreenSeen{{960, 540}, 0, {1920, 1080}, {960, 540}} << QSize(1920, 1080);
    QTest::newRow("sway 1.7, 2560x1600 at 1.25")
        << FullScreenSeen{{2048, 1280}, 0, {2560, 1600}, {2048, 1280}} << QSize(2560, 1600);
    QTest::newRow("sway 1.7, 1400x1050 at 1.75")
        << FullScreenSeen{{800, 600}, 0, {1400, 1050}, {800, 600}} << QSize(1400, 1050);
    // 1366 / 1.25 is cut to 1092, which sway draws 1365 pixels wide.
    QTest::newRow("sway 1.7, 1366x768 at 1.25: the logical width cut")
        << FullScreenSeen{{1092, 614}, 0, {1366, 768}, {1092, 614}} << QSize(1365, 768);
    QTest::newRow("weston, 2048x1536 at 2")
        << FullScreenSeen{{1024, 768}, 0, {2048, 1536}, {1024, 768}} << QSize(2048, 1536);
    QTest::newRow("kwin 5.27, 1366x768 at 1.25: its preferred scale")
        << FullScreenSeen{{1093, 614}, 150, {1366, 768}, {1093, 614}} << QSize(1366, 768);
    QTest::newRow("kwin 5.27, 1920x1080 at 1.5: its preferred scale")
        << FullScreenSeen{{1280, 720}, 180, {1920, 1080}, {1280, 720}} << QSize(1920, 1080);
    QTest::newRow("mutter 43, 1920x1080 at 1.25")
        << FullScreenSeen{{1536, 864}, 0, {1920, 1080}, {1536, 864}} << QSize(1920, 1080);
    // Outputs laid out in device pixels: xdg_output says 1920x1080 of a
    // window that is 960x540.
    QTest::newRow("mutter 43, 1920x1080 at 2, no fractional scaling")
        << FullScreenSeen{{960, 540}, 0, {1920, 1080}, {1920, 1080}} << QSize(1920, 1080);
    QTest::newRow("no scale fits the window or the output: the output's mode")
        << FullScreenSeen{{1000, 1000}, 0, {1920, 1080}, {}} << QSize(1920, 1080);
    QTest::newRow("neither a scale nor a mode: Qt's own size") << FullScreenSeen{{1920, 1080}, 0, {}, {}} << QSize();
}

void CompositorDecisions::fullScreenSize()
{
    QFETCH(FullScreenSeen, seen);
    QFETCH(QSize, drawn);
    QCOMPARE(FullScreenDevicePixels(seen).value_or(QSize()), drawn);
}

void CompositorDecisions::dialogCentring_data()
{
    QTest::addColumn<bool>("gtkShell");
    QTest::addColumn<bool>("surfaceHasOne");
    QTest::addColumn<DialogCentring>("centring");

    // sway 1.12 kept the dialog below the full-screen pattern, and its first
    // frame unanswered, until the pattern went.
    QTest::newRow("sway, kwin: no gtk_shell1, they centre it; sway shows a child over a full-screen window")
        << false << false << DialogCentring::ChildOfShownWindow;
    QTest::newRow("mutter: a surface's first showing (each showing under Qt 6.8)")
        << true << false << DialogCentring::NewModalSurface;
    // mutter 50 ends the connection at a second gtk_surface1 for a surface.
    QTest::newRow("mutter 50, Qt 6.11: the same surface shown again") << true << true << DialogCentring::ModalAgain;
}

void CompositorDecisions::dialogCentring()
{
    QFETCH(bool, gtkShell);
    QFETCH(bool, surfaceHasOne);
    QFETCH(DialogCentring, centring);
    QCOMPARE(CentreFixedDialog(gtkShell, surfaceHasOne), centring);
}

QTEST_APPLESS_MAIN(CompositorDecisions)
#include "tst_compositor_decisions.moc"
