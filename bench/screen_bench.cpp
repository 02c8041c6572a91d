// SPDX-License-Identifier: MIT
// Launch, memory and return-from-dialog benchmarks on a real X server.
//
//   tesmo_bench_screen --tesmo PATH --floor PATH --xcb-floor PATH [--debug-tesmo PATH]
//                      [--other-tesmo PATH] [--sizes WxH,...] [--runs N] [--returns N] [--seed N]
//   tesmo_bench_screen --smoke --tesmo PATH
//
// For each size it starts a private Xvfb with openbox and a session bus, as
// on a desktop, and launches, in a new random order in every one of N
// rounds (after one warm-up round), the program, `feh -F` showing a PNG of the identical
// picture, the white floor window (a default Qt program), the same white
// window repainting from a persistent image of the screen's size (the floor
// of any program built that way), the bare xcb client that puts the same
// picture (the floor of any program at all), and, with --other-tesmo,
// another build of the program to compare with.
// A launch is timed from fork() until sentinel pixels from every band of the
// picture (grey steps, stripes, colour bars, the right-most column, the rows
// where the bands meet, the middle of the screen) all hold their final
// colours, polled with 1x1 GetImage requests on the root window, pipelined,
// one round trip per poll. The peak resident size (VmHWM) is read once the
// picture is final and has settled. Every round is run twice: with warm
// memory pages (the bench touches and frees as much memory as a program
// takes right before each launch) and with cold ones (each launch after a
// pause of several seconds with the kernel's free memory compacted, as
// after a quiet spell: on a virtual machine that hands freed memory back
// to its host, first use then costs more). The two are reported apart.
//
// The return from the dialog is timed from the release of the mouse button
// on "OK" until the same sentinels are final again. With --debug-tesmo (the
// same optimised build with symbols) the program runs once under gdb with
// breakpoints on the drawing functions, is taken through the dialog several
// times and ended with "Exit"; the hit counts prove that the pattern was
// drawn at start-up only.
//
// --smoke, for the test suite, checks only that the benchmark still works:
// one launch of the program at a small size, one return through "OK" and
// the end through "Exit"; it times nothing worth reading.

#include "bench_stats.h"
#include "dialog_geometry.h"
#include "reference_picture.h"
#include "session_process.h"
#include "x_session.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <xcb/xcb.h>
#ifdef TESMO_BENCH_XTEST
#include <xcb/xtest.h>
#endif

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr QRgb kBackground = qRgb(255, 255, 255);
constexpr auto kLaunchTimeout = 30s;
constexpr auto kExitTimeout = 30s;
constexpr auto kClickRetry = 3s;
constexpr auto kPollPause = 200us;
// Time for late allocations (the first paint's buffers) to show in VmHWM.
constexpr auto kSettle = 400ms;
// The memory pages a launch finds (see the top of this file), and how long
// a cold launch waits.
enum class Pages : std::uint8_t { Warm, Cold };
constexpr const char* kPageNames[] = {"warm", "cold"};
constexpr auto kColdPause = 4s;
constexpr int kBusTimeoutMs = 10000;
constexpr QSize kSmokeSize(1024, 768);

struct Sentinel {
    QPoint at;
    QRgb colour = 0;
};

struct Program {
    QString name;
    QStringList command;
    bool white = false; // a floor window, all white
    std::vector<Sentinel> sentinels;
    // By Pages.
    std::array<std::vector<double>, 2> launchMs;
    std::vector<long> peakKb;
    std::vector<long> pssKb;
};

// Right before a launch: memory as warm as just used, or as cold as after a
// quiet spell. bytes is about what the largest program takes.
void PreparePages(Pages pages, std::size_t bytes)
{
    if (pages == Pages::Warm) {
        void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block != MAP_FAILED) {
            std::memset(block, 1, bytes);
            munmap(block, bytes);
        }
        return;
    }
    // Root only; elsewhere the pause alone.
    if (FILE* compact = std::fopen("/proc/sys/vm/compact_memory", "w")) {
        std::fputs("1\n", compact);
        std::fclose(compact);
    }
    std::this_thread::sleep_for(kColdPause);
}

// Points from every band of the picture, where a half-drawn or wrongly
// drawn picture shows first: each grey step, both sides of a stripe at the
// left, middle and right, each colour bar, the right-most column in each
// band, and the rows where the bands meet (the stripes' end rows, which the
// boxes must cover).
std::vector<QPoint> SentinelPoints(QSize size)
{
    const int w = size.width();
    const int h = size.height();
    const reference::Edges e = reference::EdgesFor(w, h);
    const int greyRow = e.upperEdge / 2;
    const int stripeRow = h / 2;
    const int barRow = (e.lowerEdge + h - 1) / 2;
    std::vector<QPoint> points;
    points.reserve(48);
    for (int step = 0; step < 15; ++step)
        points.emplace_back(step * e.stepWidth + e.stepWidth / 2, greyRow);
    points.emplace_back((15 * e.stepWidth + w - 1) / 2, greyRow);
    for (const int x : {0, 1, w / 2 - 1, w / 2, w / 2 + 1, w - 3, w - 2})
        points.emplace_back(x, stripeRow);
    for (int bar = 0; bar < 6; ++bar)
        points.emplace_back(bar * e.barWidth + e.barWidth / 2, barRow);
    points.emplace_back((6 * e.barWidth + w - 1) / 2, barRow);
    for (const int y : {0, greyRow, e.upperEdge, e.upperEdge + 1, stripeRow, e.lowerEdge - 1, e.lowerEdge, h - 1})
        points.emplace_back(w - 1, y);
    // Even columns: a stripe's end row left uncovered would show black here.
    const int evenStep = e.stepWidth + e.stepWidth % 2;
    const int evenBar = 2 * e.barWidth + (2 * e.barWidth) % 2;
    points.emplace_back(evenStep, e.upperEdge);
    points.emplace_back(evenBar, e.lowerEdge);
    points.emplace_back(0, 0);
    points.emplace_back(0, h - 1);
    return points;
}

std::vector<Sentinel> PatternSentinels(QSize size)
{
    std::vector<Sentinel> sentinels;
    for (const QPoint p : SentinelPoints(size))
        sentinels.push_back({p, reference::ExpectedPixel(p.x(), p.y(), size.width(), size.height(), kBackground)});
    return sentinels;
}

std::vector<Sentinel> WhiteSentinels(QSize size)
{
    std::vector<Sentinel> sentinels;
    for (const QPoint p : SentinelPoints(size))
        sentinels.push_back({p, qRgb(255, 255, 255)});
    return sentinels;
}

// A second connection to the benchmark's X server, for looking and clicking.
class Screen {
public:
    explicit Screen(const QString& display) : display_(display)
    {
        connection_ = xcb_connect(display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(connection_))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        size_ = QSize(screen->width_in_pixels, screen->height_in_pixels);
    }
    ~Screen() { xcb_disconnect(connection_); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    [[nodiscard]] bool ok() const { return root_ != 0; }
    [[nodiscard]] QSize size() const { return size_; }

    // One round trip for all of them: every request goes out before the
    // first reply is read.
    bool allFinal(const std::vector<Sentinel>& sentinels)
    {
        std::vector<xcb_get_image_cookie_t> cookies;
        cookies.reserve(sentinels.size());
        for (const Sentinel& s : sentinels)
            cookies.push_back(xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_,
                                            static_cast<int16_t>(s.at.x()), static_cast<int16_t>(s.at.y()), 1, 1, ~0u));
        bool final = true;
        for (std::size_t i = 0; i < cookies.size(); ++i) {
            xcb_get_image_reply_t* reply = xcb_get_image_reply(connection_, cookies[i], nullptr);
            if (!reply) {
                final = false;
                continue;
            }
            std::uint32_t pixel = 0;
            std::memcpy(&pixel, xcb_get_image_data(reply), sizeof pixel);
            std::free(reply);
            if ((pixel & 0xFFFFFF) != (sentinels[i].colour & 0xFFFFFF))
                final = false;
        }
        return final;
    }

    QImage grab()
    {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(connection_,
                                                           xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_,
                                                                         0, 0, static_cast<uint16_t>(size_.width()),
                                                                         static_cast<uint16_t>(size_.height()), ~0u),
                                                           nullptr);
        if (!reply)
            return {};
        QImage image = QImage(xcb_get_image_data(reply), size_.width(), size_.height(), qsizetype{size_.width()} * 4,
                              QImage::Format_RGB32)
                           .copy();
        std::free(reply);
        return image;
    }

#ifdef TESMO_BENCH_XTEST
    void moveTo(QPoint p)
    {
        xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<int16_t>(p.x()),
                            static_cast<int16_t>(p.y()), 0);
        xcb_flush(connection_);
    }

    void button(bool down)
    {
        xcb_test_fake_input(connection_, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root_, 0, 0,
                            0);
        // A round trip, so the event has reached the server when this returns.
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
#else
    // xdotool is an XTest client of its own, which returns once the server
    // has the event; starting it costs milliseconds, so nothing timed
    // through it is worth reading.
    void moveTo(QPoint p)
    {
        xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
    }
    void button(bool down)
    {
        xdotool({down ? QStringLiteral("mousedown") : QStringLiteral("mouseup"), QStringLiteral("1")});
    }
#endif

    void click(QPoint p)
    {
        moveTo(p);
        button(true);
        button(false);
    }

    // The top-left corner, in root coordinates, of a mapped window of this
    // size (the dialog), looked for under the root and the window manager's
    // frames.
    std::optional<QPoint> findWindow(QSize size)
    {
        return findUnder(root_, size, 0);
    }

private:
#ifndef TESMO_BENCH_XTEST
    void xdotool(const QStringList& arguments) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display_);
        session::Run(QStringLiteral("xdotool"), arguments, environment);
    }
#endif

    std::optional<QPoint> findUnder(xcb_window_t parent, QSize size, int depth)
    {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), nullptr), &std::free);
        if (!tree)
            return std::nullopt;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const xcb_window_t child = children[i];
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
                xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, child), nullptr),
                &std::free);
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
                xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, child), nullptr), &std::free);
            if (geometry && geometry->width == size.width() && geometry->height == size.height()) {
                std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
                    xcb_translate_coordinates_reply(
                        connection_, xcb_translate_coordinates(connection_, child, root_, 0, 0), nullptr),
                    &std::free);
                if (origin)
                    return QPoint(origin->dst_x, origin->dst_y);
            }
            if (depth < 3) {
                if (auto found = findUnder(child, size, depth + 1))
                    return found;
            }
        }
        return std::nullopt;
    }

    QString display_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    QSize size_;
};

// fork() and exec(), with output to files and the session's environment; the
// clock starts just before this is called.
pid_t Spawn(const QStringList& command, const QProcessEnvironment& environment, const QString& output)
{
    std::vector<std::string> args;
    for (const QString& a : command)
        args.push_back(a.toStdString());
    std::vector<std::string> env;
    for (const QString& e : environment.toStringList())
        env.push_back(e.toStdString());
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out = output.toStdString();

    const pid_t pid = fork();
    if (pid == 0) {
        std::FILE* file = std::fopen(out.c_str(), "a");
        if (file) {
            dup2(fileno(file), STDOUT_FILENO);
            dup2(fileno(file), STDERR_FILENO);
        }
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

bool Running(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

void Stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 300 && Running(pid); ++i)
        std::this_thread::sleep_for(10ms);
    if (Running(pid)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// Waits for the process to end by itself; its wait status once it has, none
// if it still runs after the timeout.
std::optional<int> WaitForEnd(pid_t pid, Clock::duration timeout)
{
    const auto deadline = Clock::now() + timeout;
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    return ended == pid ? std::optional<int>(status) : std::nullopt;
}

long PeakResidentKb(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression hwm(QStringLiteral("^VmHWM:\\s+(\\d+) kB"), QRegularExpression::MultilineOption);
    const auto match = hwm.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLong() : -1;
}

// The proportional set size: pages shared with the X server (MIT-SHM) or
// other processes count by their share.
long ProportionalKb(pid_t pid)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression pss(QStringLiteral("^Pss:\\s+(\\d+) kB"), QRegularExpression::MultilineOption);
    const auto match = pss.match(QString::fromLatin1(rollup.readAll()));
    return match.hasMatch() ? match.captured(1).toLong() : -1;
}

// Polls until the sentinels are all final (true) or the time is up.
bool WaitFinal(Screen& screen, const std::vector<Sentinel>& sentinels, Clock::duration timeout, pid_t pid = 0)
{
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (screen.allFinal(sentinels))
            return true;
        if (pid > 0 && !Running(pid))
            return false;
        std::this_thread::sleep_for(kPollPause);
    }
    return false;
}

bool WaitNotFinal(Screen& screen, const std::vector<Sentinel>& sentinels, Clock::duration timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (!screen.allFinal(sentinels))
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// What the program shows once it is up: the pattern, or white for the floors.
QImage ExpectedScreen(const Program& program, QSize size)
{
    if (!program.white)
        return reference::ExpectedPicture(size.width(), size.height(), kBackground);
    QImage white(size, QImage::Format_RGB32);
    white.fill(kBackground);
    return white;
}

struct Launch {
    bool ok = false;
    double ms = 0;
    long peakKb = 0;
    long pssKb = 0;
    QString exactness; // after the first launch of each program: the whole screen checked
};

Launch MeasureLaunch(Screen& screen, const QProcessEnvironment& environment, const Program& program, const QString& log,
                     bool checkWholeScreen, Pages pages)
{
    Launch result;
    // The previous program's window must be gone before the clock starts.
    if (!WaitNotFinal(screen, program.sentinels, 5s))
        return result;
    PreparePages(pages, static_cast<std::size_t>(screen.size().width()) * screen.size().height() * 4 * 6);
    const auto start = Clock::now();
    const pid_t pid = Spawn(program.command, environment, log);
    result.ok = WaitFinal(screen, program.sentinels, kLaunchTimeout, pid);
    result.ms = Ms(Clock::now() - start);
    if (result.ok) {
        std::this_thread::sleep_for(kSettle);
        result.peakKb = PeakResidentKb(pid);
        result.pssKb = ProportionalKb(pid);
        if (checkWholeScreen) {
            const QString difference = reference::Compare(screen.grab(), ExpectedScreen(program, screen.size()));
            result.exactness = difference.isEmpty() ? QStringLiteral("exact") : difference;
        }
    }
    Stop(pid);
    return result;
}

struct Return {
    std::vector<double> ms;
    QString exactness;
    QString error;
};

// Brings the dialog up with a click on the pattern; its top-left corner.
std::optional<QPoint> OpenDialog(Screen& screen, const std::vector<Sentinel>& pattern, QPoint clickAt)
{
    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline) {
        // A click that comes right after the pattern is final is now and then
        // lost under load, before the pattern window takes input; the next
        // one, where the pattern still shows, gets through.
        if (screen.allFinal(pattern))
            screen.click(clickAt);
        const auto retry = std::min(deadline, Clock::now() + kClickRetry);
        while (Clock::now() < retry) {
            if (auto dialog = screen.findWindow(dialog::kWindowSize); dialog && !screen.allFinal(pattern)) {
                // Let it paint and take the focus before the next click.
                std::this_thread::sleep_for(300ms);
                return dialog;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    return std::nullopt;
}

Return MeasureReturns(Screen& screen, const QProcessEnvironment& environment, const QString& tesmo,
                      const std::vector<Sentinel>& pattern, int returns, const QString& log)
{
    Return result;
    const pid_t pid = Spawn({tesmo}, environment, log);
    if (!WaitFinal(screen, pattern, kLaunchTimeout, pid)) {
        result.error = QStringLiteral("the pattern did not appear");
        Stop(pid);
        return result;
    }
    const QPoint onPattern(screen.size().width() / 3, screen.size().height() / 8);
    for (int i = 0; i < returns; ++i) {
        const auto dialog = OpenDialog(screen, pattern, onPattern);
        if (!dialog) {
            result.error = QStringLiteral("the dialog did not appear");
            break;
        }
        screen.moveTo(*dialog + dialog::kOkButton.center());
        screen.button(true);
        std::this_thread::sleep_for(50ms);
        const auto start = Clock::now();
        screen.button(false);
        if (!WaitFinal(screen, pattern, 20s, pid)) {
            result.error = QStringLiteral("the pattern did not come back");
            break;
        }
        result.ms.push_back(Ms(Clock::now() - start));
        std::this_thread::sleep_for(200ms);
    }
    if (result.error.isEmpty()) {
        const QString difference = reference::Compare(
            screen.grab(), reference::ExpectedPicture(screen.size().width(), screen.size().height(), kBackground));
        result.exactness = difference.isEmpty() ? QStringLiteral("exact") : difference;
        // Out through "Exit", so that the other button is checked as well.
        const auto dialog = OpenDialog(screen, pattern, onPattern);
        if (!dialog) {
            result.error = QStringLiteral("the dialog did not appear for Exit");
        } else {
            screen.click(*dialog + dialog::kExitButton.center());
            const std::optional<int> status = WaitForEnd(pid, kExitTimeout);
            if (!status) {
                result.error = QStringLiteral("the program did not end on Exit");
            } else {
                if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
                    result.error = QStringLiteral("the program did not end with status 0 on Exit");
                return result;
            }
        }
    }
    Stop(pid);
    return result;
}

// Every way into drawing the pattern: the command list is generated only to
// be drawn, and every command reaches the image through PaintBands (or
// through QPainter for images of other formats).
constexpr const char* kCountedFunctions[] = {"tesmo::GenerateCommands", "tesmo::DrawPattern",
                                             "tesmo::(anonymous namespace)::PaintBands"};

// Runs the program under gdb with counting breakpoints, through the dialog
// and back `returns` times, then "Exit". Returns one line of hit counts.
QString CountDrawingUnderGdb(Screen& screen, const QProcessEnvironment& environment, const QString& tesmo,
                             const std::vector<Sentinel>& pattern, int returns, const QString& dir)
{
    const QString script = dir + QStringLiteral("/count.gdb");
    const QString output = dir + QStringLiteral("/gdb.out");
    QFile::remove(output);
    {
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the gdb script");
        // Each breakpoint counts its hits in its own variable and lets the
        // program run on; a function with several locations (inlined
        // copies) counts once per entry at any of them.
        QByteArray text = "set pagination off\nset confirm off\nset breakpoint pending off\n";
        for (std::size_t i = 0; i < std::size(kCountedFunctions); ++i) {
            const QByteArray counter = "$hits" + QByteArray::number(qulonglong(i));
            text += "set " + counter + " = 0\nbreak " + kCountedFunctions[i] + "\ncommands\nsilent\nset " + counter +
                    " = " + counter + " + 1\ncontinue\nend\n";
        }
        text += "run\n";
        for (std::size_t i = 0; i < std::size(kCountedFunctions); ++i)
            text += QByteArray("printf \"counted ") + kCountedFunctions[i] + " %d\\n\", $hits" +
                    QByteArray::number(qulonglong(i)) + "\n";
        file.write(text);
    }
    const pid_t gdb = Spawn({QStringLiteral("gdb"), QStringLiteral("-q"), QStringLiteral("-batch"),
                             QStringLiteral("-x"), script, QStringLiteral("--args"), tesmo},
                            environment, output);
    if (!WaitFinal(screen, pattern, 120s, gdb)) {
        Stop(gdb);
        return QStringLiteral("the pattern did not appear under gdb");
    }
    const QPoint onPattern(screen.size().width() / 3, screen.size().height() / 8);
    std::optional<QPoint> dialog;
    for (int i = 0; i < returns; ++i) {
        dialog = OpenDialog(screen, pattern, onPattern);
        if (!dialog)
            break;
        screen.click(*dialog + dialog::kOkButton.center());
        if (!WaitFinal(screen, pattern, 30s, gdb))
            break;
        std::this_thread::sleep_for(200ms);
    }
    dialog = OpenDialog(screen, pattern, onPattern);
    if (dialog)
        screen.click(*dialog + dialog::kExitButton.center());
    int status = 0;
    for (int i = 0; i < 3000 && waitpid(gdb, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(10ms);
    if (Running(gdb)) {
        Stop(gdb);
        return QStringLiteral("the program did not end on Exit");
    }
    QFile file(output);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("no gdb output");
    const QString text = QString::fromLocal8Bit(file.readAll());
    if (!text.contains(QLatin1String("exited normally")))
        return QStringLiteral("the program did not exit normally: see %1").arg(output);
    QStringList counts;
    for (const char* function : kCountedFunctions) {
        const QString name = QString::fromLatin1(function);
        const auto m =
            QRegularExpression(QStringLiteral("counted %1 (\\d+)").arg(QRegularExpression::escape(name))).match(text);
        if (!m.hasMatch())
            return QStringLiteral("no count for %1: see %2").arg(name, output);
        counts << QStringLiteral("%1 %2").arg(name.section(QLatin1String("::"), -1), m.captured(1));
    }
    return QStringLiteral("%1 calls over start-up, %2 returns and Exit")
        .arg(counts.join(QLatin1String(", ")))
        .arg(returns);
}

struct SizeResult {
    QSize size;
    std::vector<Program> programs;
    std::vector<QString> exactness;
    Return returns;
    QString drawCounts;
};

int Usage()
{
    std::fprintf(stderr, "usage: tesmo_bench_screen --tesmo PATH --floor PATH --xcb-floor PATH [--debug-tesmo PATH]"
                         " [--sizes WxH,...]"
                         " [--other-tesmo PATH] [--runs N] [--returns N] [--seed N]\n"
                         "       tesmo_bench_screen --smoke --tesmo PATH\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString tesmo, floor, xcbFloor, debugTesmo, otherTesmo;
    QList<QSize> sizes = {{1920, 1080}, {3840, 2160}};
    int runs = 7;
    int returns = 7;
    // Said with the results, so that an order can be run again.
    unsigned seed = std::random_device{}();
    QStringList args = app.arguments();
    const bool smoke = args.removeAll(QStringLiteral("--smoke")) > 0;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& option = args[i];
        const QString& value = args[i + 1];
        if (option == QLatin1String("--tesmo")) {
            tesmo = value;
        } else if (option == QLatin1String("--floor")) {
            floor = value;
        } else if (option == QLatin1String("--xcb-floor")) {
            xcbFloor = value;
        } else if (option == QLatin1String("--other-tesmo")) {
            otherTesmo = value;
        } else if (option == QLatin1String("--debug-tesmo")) {
            debugTesmo = value;
        } else if (option == QLatin1String("--runs")) {
            runs = value.toInt();
        } else if (option == QLatin1String("--returns")) {
            returns = value.toInt();
        } else if (option == QLatin1String("--seed")) {
            seed = value.toUInt();
        } else if (option == QLatin1String("--sizes")) {
            sizes.clear();
            for (const QString& s : value.split(QLatin1Char(','))) {
                const QStringList wh = s.split(QLatin1Char('x'));
                if (wh.size() != 2)
                    return Usage();
                sizes.append(QSize(wh[0].toInt(), wh[1].toInt()));
            }
        } else {
            return Usage();
        }
    }
    if (smoke) {
        // The warm-up launch alone, which checks the whole screen, and one return.
        sizes = {kSmokeSize};
        runs = 0;
        returns = 1;
    }
    if (tesmo.isEmpty() || (!smoke && (floor.isEmpty() || xcbFloor.isEmpty() || runs < 1)) || args.size() % 2 == 0)
        return Usage();

    QTemporaryDir work;
    std::vector<SizeResult> results;
    int status = 0;
    for (const QSize size : sizes) {
        std::fprintf(stderr, "%dx%d: starting Xvfb and openbox\n", size.width(), size.height());
        XSession session({size, true});
        if (const QString error = session.start(); !error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        session::SessionBus bus;
        if (const QString error = bus.start(QProcessEnvironment::systemEnvironment(), kBusTimeoutMs);
            !error.isEmpty()) {
            std::fprintf(stderr, "cannot start a session bus: %s\n", qPrintable(error));
            return 1;
        }
        QProcessEnvironment environment = session.environment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        Screen screen(session.display());
        if (!screen.ok() || screen.size() != size) {
            std::fprintf(stderr, "cannot look at %s\n", qPrintable(session.display()));
            return 1;
        }
        const QString png = work.filePath(QStringLiteral("pattern-%1x%2.png").arg(size.width()).arg(size.height()));
        reference::ExpectedPicture(size.width(), size.height(), kBackground).save(png, "PNG");
        const QString log = work.filePath(QStringLiteral("programs.log"));

        SizeResult result{size, {}, {}, {}, {}};
        result.programs = {
            {QStringLiteral("tesmo"), {tesmo}, false, PatternSentinels(size), {}, {}, {}},
            {QStringLiteral("feh"),
             {QStringLiteral("feh"), QStringLiteral("-F"), png},
             false,
             PatternSentinels(size),
             {},
             {},
             {}},
            {QStringLiteral("floor"), {floor}, true, WhiteSentinels(size), {}, {}, {}},
            {QStringLiteral("floor+image"),
             {floor, QStringLiteral("--persistent")},
             true,
             WhiteSentinels(size),
             {},
             {},
             {}},
            {QStringLiteral("xcb"), {xcbFloor}, false, PatternSentinels(size), {}, {}, {}},
            {QStringLiteral("trimmed"),
             {floor, QStringLiteral("--persistent"), QStringLiteral("--trimmed")},
             true,
             WhiteSentinels(size),
             {},
             {},
             {}},
        };
        if (smoke)
            result.programs.resize(1);
        if (!otherTesmo.isEmpty())
            result.programs.push_back(
                {QStringLiteral("other"), {otherTesmo}, false, PatternSentinels(size), {}, {}, {}});
        result.exactness.resize(result.programs.size());
        // Round 0 warms the caches and checks the whole screen once; it is
        // not counted. Every round, warm and cold, has an order of its own.
        std::vector<std::size_t> order(result.programs.size());
        for (std::size_t k = 0; k < order.size(); ++k)
            order[k] = k;
        std::mt19937 shuffler(seed);
        for (int turn = 0; turn <= 2 * runs; ++turn) {
            const int round = (turn + 1) / 2;
            const Pages pages = turn % 2 == 1 || turn == 0 ? Pages::Warm : Pages::Cold;
            std::shuffle(order.begin(), order.end(), shuffler);
            for (const std::size_t index : order) {
                Program& program = result.programs[index];
                const Launch launch = MeasureLaunch(screen, environment, program, log, round == 0, pages);
                if (!launch.ok) {
                    std::fprintf(stderr, "%s did not reach its final picture at %dx%d (log: %s)\n",
                                 qPrintable(program.name), size.width(), size.height(), qPrintable(log));
                    return 1;
                }
                if (round == 0) {
                    result.exactness[index] = launch.exactness;
                    continue;
                }
                program.launchMs[static_cast<std::size_t>(pages)].push_back(launch.ms);
                program.peakKb.push_back(launch.peakKb);
                program.pssKb.push_back(launch.pssKb);
                std::fprintf(stderr, "  round %d %s %-6s %8.1f ms %8ld kB\n", round,
                             kPageNames[static_cast<std::size_t>(pages)], qPrintable(program.name), launch.ms,
                             launch.peakKb);
            }
        }
        if (returns > 0) {
            result.returns = MeasureReturns(screen, environment, tesmo, PatternSentinels(size), returns, log);
            if (!debugTesmo.isEmpty())
                result.drawCounts =
                    CountDrawingUnderGdb(screen, environment, debugTesmo, PatternSentinels(size), 3, work.path());
        }
        results.push_back(std::move(result));
    }

    if (smoke) {
        const SizeResult& r = results.front();
        std::printf("smoke at %dx%d: launch %s; return through OK %s, screen %s\n", r.size.width(), r.size.height(),
                    qPrintable(r.exactness.front()), r.returns.error.isEmpty() ? "done" : qPrintable(r.returns.error),
                    qPrintable(r.returns.exactness));
        const bool exact =
            r.exactness.front() == QLatin1String("exact") && r.returns.exactness == QLatin1String("exact");
        return r.returns.error.isEmpty() && exact ? 0 : 1;
    }

    std::printf("\nLaunch to exact pattern: fork() until every sentinel pixel is final, with a session bus "
                "running; median of %d runs in shuffled order (seed %u) with warm and with cold memory pages, ms\n",
                runs, seed);
    std::printf("| size | pages | tesmo | feh -F (PNG) | white Qt window | white, from a persistent image "
                "| bare xcb client | tesmo / feh | tesmo / white Qt | tesmo / persistent white | tesmo / bare xcb |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const SizeResult& r : results) {
        for (const Pages pages : {Pages::Warm, Pages::Cold}) {
            const auto state = static_cast<std::size_t>(pages);
            const double t = Median(r.programs[0].launchMs[state]);
            const double f = Median(r.programs[1].launchMs[state]);
            const double w = Median(r.programs[2].launchMs[state]);
            const double p = Median(r.programs[3].launchMs[state]);
            const double x = Median(r.programs[4].launchMs[state]);
            std::printf("| %dx%d | %s | %.1f | %.1f | %.1f | %.1f | %.1f | %.2f | %.2f | %.2f | %.2f |\n",
                        r.size.width(), r.size.height(), kPageNames[state], t, f, w, p, x, t / f, t / w, t / p, t / x);
        }
    }
    std::printf("\nWhat the persistent image costs: the white window repainting from a screen-sized image, as it "
                "starts by default and with the program's start-up defaults, warm pages, ms\n");
    std::printf("| size | white Qt window | persistent white | persistent white, program's defaults | tesmo "
                "| persistent / white | tesmo / persistent with defaults |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    for (const SizeResult& r : results) {
        const auto warm = static_cast<std::size_t>(Pages::Warm);
        const double t = Median(r.programs[0].launchMs[warm]);
        const double w = Median(r.programs[2].launchMs[warm]);
        const double p = Median(r.programs[3].launchMs[warm]);
        const double d = Median(r.programs[5].launchMs[warm]);
        std::printf("| %dx%d | %.1f | %.1f | %.1f | %.1f | %.2f | %.2f |\n", r.size.width(), r.size.height(), w, p, d,
                    t, p / w, t / d);
    }
    for (const SizeResult& r : results) {
        if (r.programs.size() > 6) {
            for (const Pages pages : {Pages::Warm, Pages::Cold}) {
                const auto state = static_cast<std::size_t>(pages);
                const double t = Median(r.programs[0].launchMs[state]);
                const double o = Median(r.programs[6].launchMs[state]);
                std::printf("  %dx%d, %s pages: other tesmo build %.1f ms, tesmo %.1f ms, tesmo / other %.2f\n",
                            r.size.width(), r.size.height(), kPageNames[state], o, t, t / o);
            }
            std::printf("  %dx%d: peak memory other %.1f MiB, tesmo %.1f MiB; Pss other %.1f MiB, tesmo %.1f MiB\n",
                        r.size.width(), r.size.height(), static_cast<double>(Median(r.programs[6].peakKb)) / 1024.0,
                        static_cast<double>(Median(r.programs[0].peakKb)) / 1024.0,
                        static_cast<double>(Median(r.programs[6].pssKb)) / 1024.0,
                        static_cast<double>(Median(r.programs[0].pssKb)) / 1024.0);
        }
    }
    std::printf("\nWhole screen after the first launch (against the reference picture; white for the floors)\n");
    for (const SizeResult& r : results)
        std::printf("  %dx%d: tesmo %s; feh %s; white %s; persistent white %s; bare xcb %s; persistent white with "
                    "defaults %s\n",
                    r.size.width(), r.size.height(), qPrintable(r.exactness[0]), qPrintable(r.exactness[1]),
                    qPrintable(r.exactness[2]), qPrintable(r.exactness[3]), qPrintable(r.exactness[4]),
                    qPrintable(r.exactness[5]));

    std::printf("\nPeak resident memory (VmHWM), median, MiB; one screen image = width x height x 4 bytes\n");
    std::printf("| size | tesmo | white Qt window | feh -F (PNG) | bare xcb client | tesmo - white | one image "
                "| extra / image |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const SizeResult& r : results) {
        const double t = static_cast<double>(Median(r.programs[0].peakKb)) / 1024.0;
        const double f = static_cast<double>(Median(r.programs[1].peakKb)) / 1024.0;
        const double w = static_cast<double>(Median(r.programs[2].peakKb)) / 1024.0;
        const double x = static_cast<double>(Median(r.programs[4].peakKb)) / 1024.0;
        const double image = r.size.width() * double(r.size.height()) * 4 / (1024.0 * 1024.0);
        std::printf("| %dx%d | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.2f |\n", r.size.width(), r.size.height(), t,
                    w, f, x, t - w, image, (t - w) / image);
    }

    std::printf("\nProportional set size (Pss of smaps_rollup) once the picture is final, median, MiB\n");
    std::printf(
        "| size | tesmo | white Qt window | feh -F (PNG) | bare xcb client | tesmo - white | extra / image |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    for (const SizeResult& r : results) {
        const double t = static_cast<double>(Median(r.programs[0].pssKb)) / 1024.0;
        const double f = static_cast<double>(Median(r.programs[1].pssKb)) / 1024.0;
        const double w = static_cast<double>(Median(r.programs[2].pssKb)) / 1024.0;
        const double x = static_cast<double>(Median(r.programs[4].pssKb)) / 1024.0;
        const double image = r.size.width() * double(r.size.height()) * 4 / (1024.0 * 1024.0);
        std::printf("| %dx%d | %.1f | %.1f | %.1f | %.1f | %.1f | %.2f |\n", r.size.width(), r.size.height(), t, w, f,
                    x, t - w, (t - w) / image);
    }

    if (returns > 0) {
        std::printf(
            "\nReturn from the dialog: release of \"OK\" until every sentinel pixel is final, ms; drawing calls "
            "counted by gdb breakpoints (DrawPattern counts both overloads, one calling the other)\n");
        std::printf("| size | median | min | max | runs | screen after return | drawing calls (gdb) |\n");
        std::printf("|---|---:|---:|---:|---:|---|---|\n");
        for (const SizeResult& r : results) {
            if (!r.returns.error.isEmpty()) {
                std::printf("| %dx%d | failed: %s | | | | | |\n", r.size.width(), r.size.height(),
                            qPrintable(r.returns.error));
                status = 1;
                continue;
            }
            const auto [lo, hi] = std::minmax_element(r.returns.ms.begin(), r.returns.ms.end());
            std::printf("| %dx%d | %.1f | %.1f | %.1f | %zu | %s | %s |\n", r.size.width(), r.size.height(),
                        Median(r.returns.ms), *lo, *hi, r.returns.ms.size(), qPrintable(r.returns.exactness),
                        r.drawCounts.isEmpty() ? "not counted" : qPrintable(r.drawCounts));
        }
    }
    return status;
}
