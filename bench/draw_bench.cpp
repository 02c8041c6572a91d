// SPDX-License-Identifier: MIT
// Drawing cost of the test pattern against a plain fill of an image of the
// same size, the memory-bandwidth floor of any picture that size.
//
//   tesmo_bench_draw [--iterations N] [--sizes WxH,WxH,...] [--only pattern|fill]
//
// The cases run N times, taking turns, and the medians are printed. "fresh"
// allocates the image each time from memory new to the process, as the
// program does once at start-up, so the kernel's first-touch page faults are
// in it; "warm" reuses one image, which leaves only the painting.
// --only runs one fresh pass of one case and nothing else, for an
// instruction count under callgrind (--toggle-collect='*MeasuredPass*').

#include "pattern/pattern_painter.h"
#include "reference_picture.h"

#include <QImage>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kDefaultIterations = 31;
constexpr QRgb kBackground = qRgb(255, 255, 255);

struct Size {
    int width = 0;
    int height = 0;
};

const std::vector<Size> kDefaultSizes = {{1920, 1080}, {3840, 2160}, {7680, 4320}};

// The program's own start-up path: layout, commands, a new image played into.
[[gnu::noinline]] QImage MeasuredPassPattern(Size size)
{
    const tesmo::PatternLayout layout =
        tesmo::ComputeLayout(static_cast<float>(size.width), static_cast<float>(size.height));
    return tesmo::DrawPattern(layout, kBackground);
}

[[gnu::noinline]] QImage MeasuredPassFill(Size size)
{
    QImage image(size.width, size.height, QImage::Format_RGB32);
    image.fill(kBackground);
    return image;
}

[[gnu::noinline]] void MeasuredPassPatternInto(Size size, QImage& image)
{
    const tesmo::PatternLayout layout =
        tesmo::ComputeLayout(static_cast<float>(size.width), static_cast<float>(size.height));
    tesmo::DrawPattern(layout, kBackground, image);
}

[[gnu::noinline]] void MeasuredPassFillInto(QImage& image)
{
    image.fill(kBackground);
}

double ElapsedMs(const std::function<void()>& pass)
{
    const auto start = std::chrono::steady_clock::now();
    pass();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Timings {
    std::vector<double> freshFill, freshPattern, warmFill, warmPattern;
};

// The four cases take turns in every iteration, so that a noisy moment of
// the machine falls on all of them alike.
Timings Measure(Size size, int iterations, QImage& image)
{
    Timings t;
    for (int i = 0; i < iterations; ++i) {
        t.freshFill.push_back(ElapsedMs([&] { MeasuredPassFill(size); }));
        t.freshPattern.push_back(ElapsedMs([&] { MeasuredPassPattern(size); }));
        t.warmFill.push_back(ElapsedMs([&] { MeasuredPassFillInto(image); }));
        t.warmPattern.push_back(ElapsedMs([&] { MeasuredPassPatternInto(size, image); }));
    }
    return t;
}

bool ParseSize(std::string_view text, Size& size)
{
    return std::sscanf(std::string(text).c_str(), "%dx%d", &size.width, &size.height) == 2 && size.width > 0 &&
           size.height > 0;
}

std::vector<Size> ParseSizes(std::string_view text)
{
    std::vector<Size> sizes;
    while (!text.empty()) {
        const auto comma = text.find(',');
        Size size;
        if (!ParseSize(text.substr(0, comma), size))
            return {};
        sizes.push_back(size);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return sizes;
}

int Usage()
{
    std::fprintf(stderr, "usage: tesmo_bench_draw [--iterations N] [--sizes WxH,...] [--only pattern|fill]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // Every image from its own new mapping, returned on free: otherwise the C
    // library keeps freed images and "fresh" would reuse touched memory.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    int iterations = kDefaultIterations;
    std::vector<Size> sizes = kDefaultSizes;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        if (option == "--iterations")
            iterations = std::atoi(argv[i + 1]);
        else if (option == "--sizes")
            sizes = ParseSizes(argv[i + 1]);
        else if (option == "--only")
            only = argv[i + 1];
        else
            return Usage();
    }
    if (argc % 2 == 0 || iterations < 1 || sizes.empty())
        return Usage();

    if (!only.empty()) {
        const QImage image = only == "pattern" ? MeasuredPassPattern(sizes.front()) : MeasuredPassFill(sizes.front());
        return image.isNull() ? 1 : 0;
    }

    std::printf("Drawing cost: layout, command list and drawing against QImage::fill of the same image; median of %d "
                "runs, ms\n",
                iterations);
    std::printf("| size | fill, new memory | pattern, new memory | ratio | fill, same image | pattern, same image | "
                "ratio | picture |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---|\n");
    int status = 0;
    for (const Size size : sizes) {
        QImage image(size.width, size.height, QImage::Format_RGB32);
        const Timings t = Measure(size, iterations, image);
        const double freshFill = Median(t.freshFill);
        const double freshPattern = Median(t.freshPattern);
        const double warmFill = Median(t.warmFill);
        const double warmPattern = Median(t.warmPattern);
        // A faster picture is only worth having if it is the same picture.
        const QString difference =
            reference::Compare(image, reference::ExpectedPicture(size.width, size.height, kBackground));
        if (!difference.isEmpty())
            status = 1;
        const std::string sizeText = std::to_string(size.width) + "x" + std::to_string(size.height);
        std::printf("| %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %s |\n", sizeText.c_str(), freshFill,
                    freshPattern, freshPattern / freshFill, warmFill, warmPattern, warmPattern / warmFill,
                    difference.isEmpty() ? "exact" : qPrintable(difference));
    }
    return status;
}
