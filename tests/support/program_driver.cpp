// SPDX-License-Identifier: MIT
#include "program_driver.h"

#include "session_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// Starts short-lived xdotool and xwininfo processes, and opens direct XCB connections, to drive
// one already launched program and to watch its windows. waitForStart comes first: it records the
// pattern's window id in pattern_, against which waitForOnly later tells the pattern from the
// dialog and keeps both ids up to date. A click goes through three steps: the pointer is moved,
// the code waits until the window lies under it, and the button is pressed wherever the pointer
// then is. The waits poll, kPollMs apart, against a deadline and need no event loop.
constexpr int kPollMs = 20;
// Looks in a row, kPollMs apart, at a pointer that stays where it was put.
constexpr int kPointerStaysLooks = 10;
// Bounds the wait for the window manager to take its own windows away from
// under the pointer.
constexpr int kPointerOnWindowMs = 5000;

// XCB allocates its replies with malloc and leaves them to the caller, hence free. The deleter is
// a plain function pointer, so each Reply has to be built with &std::free.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
using XConnection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// xcb_connect returns an object even when it fails, so a null check says nothing: callers ask
// xcb_connection_has_error before they use it.
XConnection Connect(const QProcessEnvironment& display)
{
    return {xcb_connect(display.value(QStringLiteral("DISPLAY")).toLocal8Bit().constData(), nullptr), &xcb_disconnect};
}

// Whether the top-level window under the pointer is the window or holds it
// (a window manager's frame). Where it is another, the click goes there: KWin
// keeps its screen-edge windows mapped over a full-screen window until it has
// made that window active, which under load comes after the window is mapped.
bool PointerOnWindow(xcb_connection_t* x, xcb_window_t window)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    // The reply's child is the direct child of the root under the pointer: with a reparenting
    // window manager the frame, not the program's own window.
    const Reply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(x, xcb_query_pointer(x, root), nullptr),
                                                   &std::free);
    if (!pointer || pointer->child == XCB_WINDOW_NONE)
        return false;
    // Climbs from the window towards the root. If window 7 sits in frame 5 and the pointer's child
    // is 5, the first pass compares 7, the second 5, and that matches.
    for (xcb_window_t w = window; w != XCB_WINDOW_NONE && w != root;) {
        if (w == pointer->child)
            return true;
        const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x, xcb_query_tree(x, w), nullptr), &std::free);
        // A window destroyed meanwhile gives no reply; the None put in its place ends the loop
        // with false.
        w = tree ? tree->parent : xcb_window_t{XCB_WINDOW_NONE};
    }
    return false;
}

} // namespace

QString DescribeXWindow(const QProcessEnvironment& display, const QString& id)
{
    // The exit status is not asked for: if xwininfo fails without output, the description is
    // simply empty.
    const QString info =
        QString::fromLocal8Bit(session::Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}, display));
    static const QRegularExpression kept(
        QStringLiteral("(Absolute upper-left [XY]|Width|Height|Map State|Override Redirect State): +\\S+"));
    QStringList seen;
    // Takes each match whole, label included, and squeezes its runs of spaces, giving for example
    // "Width: 800, Height: 600".
    for (auto match = kept.globalMatch(info); match.hasNext();)
        seen << match.next().captured(0).simplified();
    return seen.join(QLatin1String(", "));
}

ProgramDriver::ProgramDriver(const XSession& session, std::unique_ptr<QProcess> process)
    : ProgramDriver(session.environment(), std::move(process))
{
}

// Takes ownership of a process that the caller has started; nothing in this class starts it.
ProgramDriver::ProgramDriver(const QProcessEnvironment& display, std::unique_ptr<QProcess> process)
    : display_(display), process_(std::move(process))
{
}

QByteArray ProgramDriver::run(const QStringList& arguments, int* status, int timeoutMs) const
{
    return session::Run(QStringLiteral("xdotool"), arguments, display_, status, timeoutMs);
}

QString ProgramDriver::waitForStart(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QStringList windows = visibleWindows();
    // Ends at the first look that shows any window, or early if the program dies, so a crash is
    // reported without sitting out the timeout.
    while (windows.isEmpty() && !deadline.hasExpired() && running()) {
        QThread::msleep(kPollMs);
        windows = visibleWindows();
    }
    // No window (timeout or early end) and several windows at once both fail here, with the
    // program's error output in the message.
    if (windows.size() != 1)
        return QStringLiteral("expected the pattern window alone, got [%1]; stderr: %2")
            .arg(windows.join(QLatin1Char(' ')), QString::fromLocal8Bit(process_->readAllStandardError()));
    pattern_ = windows.first();
    return {};
}

QStringList ProgramDriver::visibleWindows() const
{
    // xdotool prints one decimal id per line. Without a match the output is empty, and so is the
    // list.
    const QByteArray out = run(
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid())});
    QStringList ids = QString::fromLatin1(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A fixed order lets two looks at the same set of windows compare equal.
    ids.sort();
    return ids;
}

QString ProgramDriver::waitForOnly(bool dialog, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QStringList windows;
    // At least one look is taken, even with a timeout of 0.
    do {
        if (!running())
            return QStringLiteral("the program ended (status %1)").arg(process_->exitCode());
        windows = visibleWindows();
        // With no window, or with two while one replaces the other, nothing is decided and the
        // loop looks again.
        if (windows.size() == 1) {
            // Where the window manager held on to it, the pattern is a new
            // X window once it covers the screen itself.
            if (!dialog && windows.first() != dialog_) {
                pattern_ = windows.first();
                return {};
            }
            if (dialog && windows.first() != pattern_) {
                // A dialog brought back as a new X window leaves none behind.
                if (dialog_.isEmpty() || !windowExists(dialog_))
                    dialog_ = windows.first();
                // Compared after dialog_ may have been updated, so a first or a recreated dialog
                // succeeds in the same pass.
                if (windows.first() == dialog_)
                    return {};
                // Fails at once: the earlier dialog still exists on the X server, so this window
                // is an additional one and waiting longer would not change that.
                return QStringLiteral("a second dialog window %1 (the first was %2)").arg(windows.first(), dialog_);
            }
        }
        QThread::msleep(kPollMs);
    } while (!deadline.hasExpired());
    return QStringLiteral("mapped windows [%1], pattern %2, dialog %3; all its windows [%4]")
        .arg(windows.join(QLatin1Char(' ')), pattern_, dialog_, describeWindows());
}

QString ProgramDriver::describeWindows() const
{
    // Without --onlyvisible the search also finds unmapped windows, which a failed wait needs to
    // show.
    const QByteArray out = run({QStringLiteral("search"), QStringLiteral("--pid"), QString::number(pid())});
    QStringList described;
    for (const QString& id : QString::fromLatin1(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        described << id + QStringLiteral(" (") + DescribeXWindow(display_, id) + QLatin1Char(')');
    return described.join(QLatin1String("; "));
}

bool ProgramDriver::waitForFocus(const QString& window, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    do {
        const QByteArray out = run({QStringLiteral("getwindowfocus")});
        // Compares text, so the window must be given in decimal, the form visibleWindows returns.
        if (QString::fromLatin1(out.trimmed()) == window)
            return true;
        QThread::msleep(kPollMs);
    } while (!deadline.hasExpired());
    return false;
}

bool ProgramDriver::xdotool(const QStringList& arguments, int timeoutMs) const
{
    int status = -1;
    run(arguments, &status, timeoutMs);
    return status == 0;
}

// The click follows even when waitForPointerOn gives up, and no result comes back; a caller learns
// of a miss from what the program does next.
void ProgramDriver::clickWindow(const QString& window, QPoint point, int button) const
{
    movePointer(window, point);
    waitForPointerOn(window);
    clickHere(button);
}

bool ProgramDriver::windowExists(const QString& window) const
{
    const XConnection x = Connect(display_);
    // Claiming that the window exists makes waitForOnly report a second dialog instead of quietly
    // accepting a replacement it could not check.
    if (xcb_connection_has_error(x.get()))
        return true;
    // The server answers with an error for an unknown id, and the reply is then null. Base 0 lets
    // toUInt read decimal as well as 0x ids.
    const Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(x.get(), xcb_get_window_attributes(x.get(), window.toUInt(nullptr, 0)),
                                        nullptr),
        &std::free);
    return attributes != nullptr;
}

void ProgramDriver::waitForPointerOn(const QString& window) const
{
    const XConnection x = Connect(display_);
    if (xcb_connection_has_error(x.get()))
        return;
    const QDeadlineTimer deadline(kPointerOnWindowMs);
    while (!PointerOnWindow(x.get(), window.toUInt())) {
        if (deadline.hasExpired()) {
            qInfo("the pointer is not on window %s but on %s; clicking there", qPrintable(window),
                  run({QStringLiteral("getmouselocation")}).trimmed().constData());
            return;
        }
        QThread::msleep(kPollMs);
    }
}

void ProgramDriver::movePointer(const QString& window, QPoint point) const
{
    // The point is relative to the window's upper left corner, and --sync holds xdotool until the
    // pointer has moved.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"), window,
             QString::number(point.x()), QString::number(point.y())});
}

void ProgramDriver::clickHere(int button) const
{
    xdotool({QStringLiteral("click"), QString::number(button)});
}

void ProgramDriver::clickWindowOncePointerStays(const QString& window, QPoint point, int timeoutMs) const
{
    const auto pointer = [this] {
        // "X=..", "Y=..", then the screen and the window under it, which may change.
        const QList<QByteArray> lines =
            run({QStringLiteral("getmouselocation"), QStringLiteral("--shell")}).split('\n');
        return lines.mid(0, 2);
    };
    const QDeadlineTimer deadline(timeoutMs);
    do {
        movePointer(window, point);
        // Remembers where the pointer really ended up, not the point asked for, since the two may
        // differ.
        const QList<QByteArray> put = pointer();
        int looks = 0;
        // Ten equal looks with 20 ms after each mean at least 200 ms of rest. One differing look
        // ends the count, and the pointer is put back from the start.
        while (looks < kPointerStaysLooks && pointer() == put) {
            ++looks;
            QThread::msleep(kPollMs);
        }
        if (looks == kPointerStaysLooks)
            break;
    } while (!deadline.hasExpired());
    // Reached after a timeout too: the click is then made with the pointer wherever it was last
    // seen.
    waitForPointerOn(window);
    clickHere();
}

void ProgramDriver::key(const QString& keys) const
{
    xdotool({QStringLiteral("key"), keys});
}

qint64 ProgramDriver::residentKiB() const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Multiline mode lets ^ match at the line "VmRSS:   51234 kB", which yields 51234. Where the
    // line is missing, as for a zombie, the result is -1.
    static const QRegularExpression vmRss(QStringLiteral("^VmRSS:\\s+(\\d+) kB"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = vmRss.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

bool ProgramDriver::waitForExit(int timeoutMs) const
{
    // The state is asked first because waitForFinished returns false for a process that has
    // already ended.
    return process_->state() == QProcess::NotRunning || process_->waitForFinished(timeoutMs);
}
