// SPDX-License-Identifier: MIT
// The whole program on a screen too large for the pattern's 16-bit
// arithmetic: the fatal-error box must come up captioned with the program's
// title and naming the overflow, and once it is dismissed the program must
// end with a non-zero status. The box is modal and blocks start-up, so this
// test owns main(): a watcher started with the application object finds the
// box, records it and clicks its button, the way a user would.
//
//   widget_fatal_error LAYOUT

#include "offscreen_screens.h"

#include "app/application.h"
#include "core/int16.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kPollMs = 20;
// A generous wait: a box that never comes fails the test instead of hanging it.
constexpr int kGiveUpMs = 60000;
constexpr int kGaveUpStatus = 99;

struct Layout {
    QByteArray name;
    offscreen::Screen screen;
    // Raise the overflow from an event handler once the event loop runs,
    // rather than from start-up.
    bool overflowInHandler = false;
};

const QList<Layout> kLayouts = {
    {"wide", {"A", {0, 0, 40000, 1080}, 1.0}},
    {"tall", {"A", {0, 0, 1024, 40000}, 1.0}},
    // In range in logical pixels, past 32767 in device pixels.
    {"wide-in-device-pixels", {"A", {0, 0, 20000, 1080}, 2.0}},
    {"overflow-in-handler", {"A", {0, 0, 1024, 768}, 1.0}, true},
};

const Layout* g_layout = nullptr;

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

QList<SeenBox> g_seen;

void WatchForTheBox()
{
    // Parented to the application, which owns and ends it.
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->buttons().isEmpty())
            return;
        g_seen.append({box->windowTitle(), box->text(), box->icon()});
        QTest::mouseClick(box->buttons().constFirst(), Qt::LeftButton);
    });
    poll->start(kPollMs);
    if (g_layout->overflowInHandler)
        QTimer::singleShot(0, qApp, [] { throw tesmo::OverflowError(); });
    QTimer::singleShot(kGiveUpMs, qApp, [] { QCoreApplication::exit(kGaveUpStatus); });
}

} // namespace

// cppcheck-suppress unknownMacro ; a Qt macro that cppcheck's Qt library does not describe
Q_COREAPP_STARTUP_FUNCTION(WatchForTheBox)

int main(int argc, char** argv)
{
    const QByteArray name = offscreen::TakeFirstArgument(argc, argv);
    for (const Layout& l : kLayouts) {
        if (l.name == name)
            g_layout = &l;
    }
    const Layout* layout = g_layout;
    if (!layout) {
        std::fprintf(stderr, "usage: %s LAYOUT; layouts:", argv[0]);
        for (const Layout& l : kLayouts)
            std::fprintf(stderr, " %s", l.name.constData());
        std::fprintf(stderr, "\n");
        return 2;
    }
    const QTemporaryDir dir;
    if (!dir.isValid() || !offscreen::UseScreens({layout->screen}, {}, dir)) {
        std::fprintf(stderr, "cannot write the screen layout\n");
        return 2;
    }

    const int status = tesmo::RunApplication(argc, argv);

    QStringList failures;
    if (status == 0)
        failures << QStringLiteral("the program ended with status 0");
    if (status == kGaveUpStatus)
        failures << QStringLiteral("no modal message box came up");
    if (g_seen.size() != 1)
        failures << QStringLiteral("%1 message boxes came up, expected one").arg(g_seen.size());
    for (const SeenBox& box : g_seen) {
        std::printf("box \"%s\": %s\n", qPrintable(box.title), qPrintable(box.text));
        if (box.title != QLatin1String("tesmo utility"))
            failures << QStringLiteral("the box is captioned \"%1\"").arg(box.title);
        if (!box.text.contains(QLatin1String("overflow"), Qt::CaseInsensitive))
            failures << QStringLiteral("the box does not name the overflow");
        if (box.icon != QMessageBox::Critical)
            failures << QStringLiteral("the box is not a critical-error box");
    }
    std::printf("exit status %d\n", status);
    for (const QString& failure : failures)
        std::printf("FAIL: %s\n", qPrintable(failure));
    if (failures.isEmpty())
        std::printf("PASS\n");
    return failures.isEmpty() ? 0 : 1;
}
