// SPDX-License-Identifier: MIT
// Launch and memory of the program as a native Wayland client, on headless
// sway at a fractional output scale, against the toolkit's floor started
// the same way.
//
//   tesmo_bench_wayland --tesmo PATH --floor PATH [--wl-floor PATH] [--runs N] [--mode WxH] [--scale S]
//
// Starts a private headless sway whose output has the mode (device pixels)
// and scale given, then launches, in turn and interleaved over N rounds
// (after one warm-up round), the program and the white floor window. A
// launch is timed from the start of the process until one row of the
// output through the stripe band, captured with grim, holds its final
// pixels (the stripes, one device pixel wide, show any scaling at once);
// the whole output is then compared with the reference model. The peak
// resident size (VmHWM, which counts the shared-memory buffers the process
// has drawn into) is read once the picture is final and has settled, and
// the difference is given in screen images of the output's size. The time
// to lay out and draw the pattern into a fresh image of that size, measured
// here, is the margin the launch may take over the floor.

#include "bench_stats.h"
#include "reference_picture.h"
#include "wayland_session.h"

#include "pattern/pattern_geometry.h"
#include "pattern/pattern_painter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kLaunchTimeoutMs = 30000;
// Time for late allocations (the first frame's buffers) to show in VmHWM.
constexpr auto kSettle = 400ms;
constexpr int kDrawRepeats = 31;
constexpr QRgb kWhite = qRgb(255, 255, 255);

struct Program {
    QString name;
    QString path;
    QStringList arguments;
    QImage finalRow; // the sentinel row as it must end up
    QImage finalScreen;
    std::vector<double> launchMs;
    std::vector<double> peakMb;
    int inexact = 0;
};

long PeakKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// One row of the output, in device pixels, through grim's logical region.
QImage GrabRow(const QProcessEnvironment& env, int logicalRow, int logicalWidth)
{
    QProcess grim;
    grim.setProcessEnvironment(env);
    grim.start(QStringLiteral("grim"),
               {QStringLiteral("-t"), QStringLiteral("ppm"), QStringLiteral("-g"),
                QStringLiteral("0,%1 %2x1").arg(logicalRow).arg(logicalWidth), QStringLiteral("-")});
    if (!grim.waitForFinished(10000) || grim.exitCode() != 0)
        return {};
    return QImage::fromData(grim.readAllStandardOutput(), "PPM").convertToFormat(QImage::Format_RGB32);
}

// Starts the program and waits for its final picture; records the time and
// the peak memory and leaves the output as it was before.
bool Launch(const WaylandSession& session, Program& program, int logicalRow, int logicalWidth, bool record)
{
    const QProcessEnvironment env = session.environment();
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    const auto start = Clock::now();
    process.start(program.path, program.arguments);
    const QDeadlineTimer deadline(kLaunchTimeoutMs);
    bool final = false;
    while (!final && !deadline.hasExpired() && process.state() != QProcess::NotRunning)
        final = reference::Compare(GrabRow(env, logicalRow, logicalWidth), program.finalRow).isEmpty();
    const auto shown = Clock::now();
    if (final) {
        std::this_thread::sleep_for(kSettle);
        const long peak = PeakKb(process.processId());
        QImage screen;
        if (!session.waitForScreen(program.finalScreen, 2000, &screen))
            ++program.inexact;
        if (record) {
            program.launchMs.push_back(Ms(shown - start));
            program.peakMb.push_back(static_cast<double>(peak) / 1024.0);
        }
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    // The picture gone from the output before the next launch, which may
    // be of the same program.
    const QDeadlineTimer gone(kLaunchTimeoutMs);
    while (!gone.hasExpired() && reference::Compare(GrabRow(env, logicalRow, logicalWidth), program.finalRow).isEmpty())
        std::this_thread::sleep_for(10ms);
    return final;
}

// Layout, commands and drawing into a fresh image, as at start-up: in the
// process's own memory, or (as the program does on Wayland) in new shared
// memory, whose pages the kernel hands out more slowly.
double DrawMs(QSize size, bool shared)
{
    const auto bytes = static_cast<std::size_t>(size.width()) * size.height() * 4;
    std::vector<double> times;
    for (int i = 0; i < kDrawRepeats; ++i) {
        const auto start = Clock::now();
        const tesmo::PatternLayout layout =
            tesmo::ComputeLayout(static_cast<float>(size.width()), static_cast<float>(size.height()));
        if (shared) {
            const int fd = memfd_create("bench", MFD_CLOEXEC);
            if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0)
                return -1;
            void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            close(fd);
            if (pixels == MAP_FAILED)
                return -1;
            QImage image(static_cast<uchar*>(pixels), size.width(), size.height(), qsizetype{size.width()} * 4,
                         QImage::Format_RGB32);
            tesmo::DrawPattern(layout, kWhite, image);
            times.push_back(Ms(Clock::now() - start));
            munmap(pixels, bytes);
        } else {
            const QImage image = tesmo::DrawPattern(layout, kWhite);
            times.push_back(Ms(Clock::now() - start));
            if (image.isNull())
                return -1;
        }
    }
    return Median(times);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString tesmo;
    QString floor;
    QString wlFloor;
    int runs = 15;
    QSize mode(1920, 1080);
    double scale = 1.5;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& key = args[i];
        const QString& value = args[i + 1];
        if (key == QLatin1String("--tesmo"))
            tesmo = value;
        else if (key == QLatin1String("--floor"))
            floor = value;
        else if (key == QLatin1String("--wl-floor"))
            wlFloor = value;
        else if (key == QLatin1String("--runs"))
            runs = value.toInt();
        else if (key == QLatin1String("--scale"))
            scale = value.toDouble();
        else if (key == QLatin1String("--mode"))
            mode = QSize(value.section(QLatin1Char('x'), 0, 0).toInt(), value.section(QLatin1Char('x'), 1, 1).toInt());
    }
    if (tesmo.isEmpty() || floor.isEmpty() || runs < 1 || mode.isEmpty() || scale <= 0) {
        std::fprintf(stderr,
                     "usage: tesmo_bench_wayland --tesmo PATH --floor PATH [--wl-floor PATH] [--runs N] [--mode WxH] "
                     "[--scale S]\n");
        return 2;
    }

    WaylandSession session({WaylandSession::Compositor::Sway, mode, scale, false});
    const QString error = session.start();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QSize logical = session.logicalSize();
    const int logicalRow = logical.height() / 2;
    const int deviceRow = static_cast<int>(std::lround(logicalRow * scale));
    const QImage pattern = reference::ExpectedPicture(mode.width(), mode.height(), kWhite);
    QImage white(mode, QImage::Format_RGB32);
    white.fill(kWhite);
    std::vector<Program> programs = {
        {QStringLiteral("tesmo"), tesmo, {}, pattern.copy(0, deviceRow, mode.width(), 1), pattern, {}, {}, 0},
        {QStringLiteral("white Qt window"), floor, {}, white.copy(0, deviceRow, mode.width(), 1), white, {}, {}, 0},
    };
    // The bare client draws the same picture in device pixels.
    if (!wlFloor.isEmpty())
        programs.push_back({QStringLiteral("bare wl_shm client"),
                            wlFloor,
                            {QStringLiteral("%1x%2").arg(mode.width()).arg(mode.height())},
                            pattern.copy(0, deviceRow, mode.width(), 1),
                            pattern,
                            {},
                            {},
                            0});

    // One warm-up round, then the rounds that count, the order alternating.
    for (int round = 0; round <= runs; ++round) {
        for (std::size_t k = 0; k < programs.size(); ++k) {
            Program& program = programs[(k + std::size_t(round)) % programs.size()];
            if (!Launch(session, program, logicalRow, logical.width(), round > 0)) {
                std::fprintf(stderr, "%s never showed its final picture\n", qPrintable(program.name));
                return 1;
            }
        }
    }

    const double draw = DrawMs(mode, false);
    const double drawShared = DrawMs(mode, true);
    const double imageMb = double(mode.width()) * mode.height() * 4 / (1024.0 * 1024.0);
    std::printf("\nLaunch on headless sway 1.7 (pixman), output %dx%d at scale %g (%dx%d logical), %d runs each\n",
                mode.width(), mode.height(), scale, logical.width(), logical.height(), runs);
    std::printf("(timed until a row through the stripe band, captured with grim, is final; grim's own turn-around "
                "of about 15-20 ms bounds the resolution)\n\n");
    std::printf("| program | median ms | min | max | peak memory MiB | screen exact |\n");
    std::printf("|---|---:|---:|---:|---:|---|\n");
    for (const Program& p : programs) {
        std::printf("| %s | %.1f | %.1f | %.1f | %.1f | %s |\n", qPrintable(p.name), Median(p.launchMs),
                    *std::min_element(p.launchMs.begin(), p.launchMs.end()),
                    *std::max_element(p.launchMs.begin(), p.launchMs.end()), Median(p.peakMb),
                    p.inexact == 0 ? "every run" : qPrintable(QStringLiteral("%1 runs not").arg(p.inexact)));
    }
    if (programs.size() > 2)
        std::printf("\ntesmo / bare wl_shm client: %.2f\n",
                    Median(programs[0].launchMs) / Median(programs[2].launchMs));
    const double slower = Median(programs[0].launchMs) - Median(programs[1].launchMs);
    const double extra = (Median(programs[0].peakMb) - Median(programs[1].peakMb)) / imageMb;
    std::printf("\n| measure | value | target |\n|---|---:|---|\n");
    std::printf("| launch over the white window | %.1f ms | at most the drawing time: %.1f ms in the process's "
                "memory, %.1f ms in new shared memory |\n",
                slower, draw, drawShared);
    std::printf("| extra peak memory | %.2f images (%.1f MiB an image) | at most 1.2 images |\n", extra, imageMb);
    return programs[0].inexact == 0 ? 0 : 1;
}
