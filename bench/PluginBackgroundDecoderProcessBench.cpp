// What a background decode costs the host when it runs in the decoder program, a child process
// (ui/canvas/BackgroundDecoderProcess.h), for hostile SVGs and for the largest valid images.
// - BackgroundChildDecode/<case>: one decode per run through `decodeBackgroundInChildProcess` with
//   the cache's budget. The time is the wall time to the image or the reason; `child_cpu_s` is the
//   child's CPU time (reaped children, user and system), `host_cpu_s` the calling process's own
//   CPU time over the decode, `host_rss_growth_mib` how much the host's peak resident memory grew
//   over the whole benchmark (0 once the largest image has been held), `refused` 1 when a reason
//   came back, `left_running` the children not reaped when the call returned (goal: 0).
// Goals: valid images at the limits under half the CPU budget on a loaded machine; a hostile
// input's reason within 3 s; host CPU under 0.5 s and host memory under 100 MB.
//   build/nimbrel_bench --benchmark_filter=BackgroundChildDecode

#include "ui/canvas/BackgroundDecoderProcess.h"
#include "ui/canvas/FrontPanelBackgroundImage.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <random>

namespace
{

namespace ui = Quorvane::Nimbrel::UI;

double childBenchSeconds (const timeval& user, const timeval& system)
{
    return static_cast<double> (user.tv_sec + system.tv_sec) + static_cast<double> (user.tv_usec + system.tv_usec) * 1.0e-6;
}

juce::String childBenchSvg (const juce::String& body, int side = 100)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" + juce::String (side) + "\" height=\""
         + juce::String (side) + "\">" + body + "</svg>";
}

juce::MemoryBlock childBenchText (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

juce::MemoryBlock chainedUses()
{
    juce::String body = "<defs><rect id=\"u0\" width=\"10\" height=\"10\"/>";
    for (int i = 1; i <= 2000; ++i)
        body << "<use id=\"u" << i << "\" xlink:href=\"#u" << (i - 1) << "\"/>";
    return childBenchText (childBenchSvg (body + "</defs><use xlink:href=\"#u2000\"/>"));
}

juce::MemoryBlock nestedNot()
{
    juce::String open, close;
    for (int i = 0; i < 5000; ++i)
    {
        open << ":not(";
        close << ")";
    }
    return childBenchText (childBenchSvg ("<style>rect" + open + "circle" + close + "{fill:red}</style><rect width=\"10\" height=\"10\"/>"));
}

juce::MemoryBlock convolveOrder21()
{
    juce::StringArray kernel;
    for (int i = 0; i < 441; ++i)
        kernel.add ("1");
    return childBenchText (childBenchSvg ("<filter id=\"f\"><feConvolveMatrix order=\"21\" kernelMatrix=\"" + kernel.joinIntoString (" ")
                                          + "\"/></filter><rect width=\"100\" height=\"100\" filter=\"url(#f)\"/>"));
}

juce::MemoryBlock endlessTurbulence()
{
    return childBenchText (childBenchSvg ("<filter id=\"t\"><feTurbulence baseFrequency=\"0.05\" numOctaves=\"1000000000\"/></filter>"
                                          "<rect width=\"100\" height=\"100\" filter=\"url(#t)\"/>"));
}

juce::MemoryBlock namedFloods()
{
    juce::String body = "<filter id=\"f\" x=\"-10\" y=\"-10\" width=\"20\" height=\"20\">";
    for (int i = 0; i < 200; ++i)
        body << "<feFlood flood-color=\"red\" result=\"r" << i << "\"/>";
    return childBenchText (childBenchSvg (body + "</filter><rect width=\"4000\" height=\"4000\" filter=\"url(#f)\"/>", 4000));
}

juce::MemoryBlock largeText()
{
    juce::String words;
    words.preallocateBytes (6u * 1024u * 1024u);
    while (words.length() < 6 * 1024 * 1024)
        words << "lorem ipsum dolor sit amet ";
    return childBenchText (childBenchSvg ("<text x=\"0\" y=\"20\">" + words + "</text>", 2000));
}

// Sparse noise over repeated rows: a file within the import's 8 MiB that still makes the reader
// inflate and filter every byte.
juce::MemoryBlock noisyPng (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, false);
    std::minstd_rand random (7);
    const juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        auto* line = reinterpret_cast<std::uint32_t*> (bits.getLinePointer (y));
        for (int x = 0; x < width; ++x)
            line[x] = (x + y) % 16 == 0 ? static_cast<std::uint32_t> (random()) | 0xff000000u : 0xff000000u | static_cast<std::uint32_t> (x * 2654435761u >> 8);
    }
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

juce::MemoryBlock noisyJpeg (int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, false);
    std::minstd_rand random (11);
    for (int y = 0; y < height; y += 4)
        for (int x = 0; x < width; x += 4)
            image.setPixelAt (x, y, juce::Colour (static_cast<std::uint32_t> (random()) | 0xff000000u));
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.95f);
    jpeg.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

void backgroundChildDecode (benchmark::State& state, const std::function<juce::MemoryBlock()>& make, const char* mimeType)
{
    const auto data = make();
    ui::forgetBackgroundDecodeFailures();
    rusage startSelf {};
    getrusage (RUSAGE_SELF, &startSelf);
    double childCpu = 0.0, hostCpu = 0.0;
    int refused = 0, leftRunning = 0;
    for (auto _ : state)
    {
        rusage beforeChildren {}, beforeSelf {}, afterChildren {}, afterSelf {};
        getrusage (RUSAGE_CHILDREN, &beforeChildren);
        getrusage (RUSAGE_SELF, &beforeSelf);
        const auto decoded = ui::decodeBackgroundInChildProcess (data.getData(), data.getSize(), mimeType, ui::backgroundDecodeCpuBudgetSeconds);
        getrusage (RUSAGE_CHILDREN, &afterChildren);
        getrusage (RUSAGE_SELF, &afterSelf);
        leftRunning = std::max (leftRunning, ui::getRunningBackgroundDecoderCount());
        refused = decoded.result.isValid() ? 0 : 1;
        childCpu = std::max (childCpu, childBenchSeconds (afterChildren.ru_utime, afterChildren.ru_stime)
                                           - childBenchSeconds (beforeChildren.ru_utime, beforeChildren.ru_stime));
        hostCpu = std::max (hostCpu, childBenchSeconds (afterSelf.ru_utime, afterSelf.ru_stime)
                                         - childBenchSeconds (beforeSelf.ru_utime, beforeSelf.ru_stime));
        // Each run decodes: a failure is not answered from memory.
        ui::forgetBackgroundDecodeFailures();
        if (! decoded.result.isValid())
            state.SetLabel (decoded.result.problem.substring (0, 60).toStdString());
    }
    rusage endSelf {};
    getrusage (RUSAGE_SELF, &endSelf);
    state.counters["child_cpu_s"] = childCpu;
    state.counters["host_cpu_s"] = hostCpu;
    state.counters["host_rss_growth_mib"] = static_cast<double> (endSelf.ru_maxrss - startSelf.ru_maxrss) / 1024.0;
    state.counters["refused"] = refused;
    state.counters["left_running"] = leftRunning;
}

struct ChildDecodeCase
{
    const char* name;
    std::function<juce::MemoryBlock()> make;
    const char* mimeType;
};

const int registeredChildDecodes = []
{
    const ChildDecodeCase cases[] = {
        { "hostile/2000-chained-use", chainedUses, "image/svg+xml" },
        { "hostile/not-nested-5000", nestedNot, "image/svg+xml" },
        { "hostile/convolve-order-21", convolveOrder21, "image/svg+xml" },
        { "hostile/turbulence-1e9-octaves", endlessTurbulence, "image/svg+xml" },
        { "hostile/200-named-floods", namedFloods, "image/svg+xml" },
        { "hostile/6-MiB-text", largeText, "image/svg+xml" },
        { "valid/png-4096x4096-noise", [] { return noisyPng (4096, 4096); }, "image/png" },
        { "valid/png-8192x2048-noise", [] { return noisyPng (8192, 2048); }, "image/png" },
        { "valid/jpeg-8192x2048", [] { return noisyJpeg (8192, 2048); }, "image/jpeg" },
    };
    for (const auto& c : cases)
        benchmark::RegisterBenchmark ((std::string ("BackgroundChildDecode/") + c.name).c_str(),
                                      [c] (benchmark::State& state) { backgroundChildDecode (state, c.make, c.mimeType); })
            ->Unit (benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations (3);
    return 0;
}();

} // namespace
