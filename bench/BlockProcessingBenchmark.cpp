// Block processing speed through the VST 2 binary interface: Orvanel Delay, the floor that
// its arithmetic cannot beat, and two delays that Debian ships, all timed by the same test
// host in one run.
//
// Per frame at 48 kHz: frame_time, and cpu_per_audio_second, the real-time factor (processing
// time over the duration of the audio; 1 ms means a thousandth of one core in real time).
// scripts/bench.sh prints them as a table with the ratios.

#include "TestHost.h"

#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace testhost;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int32_t blockSizes[] = {16, 64, 512, 4096};

// Long enough that the echoes are not a loop of one block; a multiple of every block size.
constexpr std::size_t signalFrames = 1 << 16;

/** Uncorrelated noise on two channels at about -17 dBFS RMS, the same on every run. */
struct TestSignal
{
    std::vector<float> left, right;

    TestSignal() : left (signalFrames), right (signalFrames)
    {
        uint32_t state = 0x9e3779b9u;
        const auto next = [&state]
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return (float) ((double) state / 4294967296.0 * 0.5 - 0.25);
        };

        for (std::size_t i = 0; i < signalFrames; ++i)
        {
            left[i] = next();
            right[i] = next();
        }
    }
};

const TestSignal& testSignal()
{
    static const TestSignal signal;
    return signal;
}

/** Each library is loaded once and stays loaded until exit, after every instance is gone. */
const PluginLibrary& loadedLibrary (const std::string& path)
{
    static std::map<std::string, std::unique_ptr<PluginLibrary>> libraries;
    auto& library = libraries[path];
    if (library == nullptr)
        library = std::make_unique<PluginLibrary> (path);
    return *library;
}

void setCounters (benchmark::State& state, int32_t blockSize)
{
    // Inverted rates: seconds per frame, and seconds of processing per second of audio.
    const double frames = (double) state.iterations() * blockSize;
    state.counters["frame_time"] =
        benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["cpu_per_audio_second"] =
        benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

//==============================================================================
/** One hosted instance with its channel arrays, processing the test signal block by block. */
class HostedRun
{
public:
    /** firstChannel: the signal's channel that the effect's first input gets. */
    HostedRun (const PluginLibrary& library, int32_t blockSizeToUse, HostSettings settings = {}, int firstChannel = 0)
        : effect (library, settings),
          blockSize (blockSizeToUse),
          firstSignalChannel (firstChannel)
    {
        if (! effect.isValid())
            return;

        effect.setRecording (false);
        effect.open();
        channels = effect->numOutputs;
        outputs = makeChannels ((std::size_t) channels, (std::size_t) blockSize);
        outputPointers.resize ((std::size_t) channels);
        inputPointers.resize ((std::size_t) channels);
        for (int c = 0; c < channels; ++c)
            outputPointers[(std::size_t) c] = outputs[(std::size_t) c].data();
    }

    bool isValid() const { return effect.isValid(); }
    HostedEffect& getEffect() { return effect; }

    void resume() { effect.resume (sampleRate, blockSize); }

    void processBlock()
    {
        const TestSignal& signal = testSignal();
        for (int c = 0; c < channels; ++c)
            inputPointers[(std::size_t) c] =
                const_cast<float*> ((firstSignalChannel + c == 0 ? signal.left : signal.right).data() + offset);

        effect.processReplacing (inputPointers.data(), outputPointers.data(), blockSize);
        benchmark::DoNotOptimize (outputs[0][0]);
        offset = (offset + (std::size_t) blockSize) % signalFrames;
    }

    /** Lets the echoes and the feedback build up before anything is timed. */
    void warmUp()
    {
        for (std::size_t frames = 0; frames < (std::size_t) sampleRate * 2; frames += (std::size_t) blockSize)
            processBlock();
    }

private:
    HostedEffect effect;
    int32_t blockSize;
    int firstSignalChannel;
    int channels = 0;
    Channels outputs;
    std::vector<float*> inputPointers, outputPointers;
    std::size_t offset = 0;
};

void runTimed (benchmark::State& state, HostedRun& run, int32_t blockSize)
{
    run.warmUp();
    for (auto _ : state)
        run.processBlock();
    setCounters (state, blockSize);
}

//==============================================================================
void orvanelDelay (benchmark::State& state)
{
    const auto blockSize = (int32_t) state.range (0);
    const bool sync = state.range (1) != 0;

    HostSettings settings;
    settings.timeInfo = makeTimeInfo (120.0, sampleRate);
    HostedRun run (loadedLibrary (ORVANEL_PLUGIN_PATH), blockSize, settings);
    if (! run.isValid())
        return state.SkipWithError ("OrvanelDelay.so did not load");

    // Program "Long"; with sync on its tempo fractions play at the host's 120 bpm.
    run.getEffect().setParameter (25, sync ? 1.0f : 0.0f);
    run.resume();
    runTimed (state, run, blockSize);
}

//==============================================================================
/** The eight tone filters' recursions alone, in the same pairs as the plug-in runs them: each
    frame, every left and right section takes one direct-form-I step with its division. No
    implementation of the plug-in's arithmetic can process a frame faster than this. */
class FilterFloor
{
public:
    FilterFloor()
    {
        // The tone settings of program "Long" at 48 kHz, through the low-pass formulas.
        const float tones[4] = {0.25f, 0.25f, 0.15f, 0.15f};
        for (int t = 0; t < 4; ++t)
        {
            const double w0 = (double) (float) ((tones[t] * 10000.0 + 50.0) / sampleRate) * 6.2831854820251465;
            const double cosW0 = std::cos (w0), alpha = std::sin (w0);
            const double b0 = (1.0 - cosW0) * 0.5;
            b0s[t] = _mm_set1_pd (b0);
            b1s[t] = _mm_set1_pd (1.0 - cosW0);
            b2s[t] = _mm_set1_pd (b0);
            a0s[t] = _mm_set1_pd (1.0 + alpha);
            a1s[t] = _mm_set1_pd (-2.0 * cosW0);
            a2s[t] = _mm_set1_pd (1.0 - alpha);
            y1s[t] = y2s[t] = _mm_setzero_pd();
        }
    }

    void process (const float* left, const float* right, int numFrames)
    {
        __m128d x1 = x1s, x2 = x2s;
        __m128d y10 = y1s[0], y11 = y1s[1], y12 = y1s[2], y13 = y1s[3];
        __m128d y20 = y2s[0], y21 = y2s[1], y22 = y2s[2], y23 = y2s[3];

        const auto step = [] (__m128d x0, __m128d x1, __m128d x2, __m128d& y1, __m128d& y2, __m128d b0, __m128d b1,
                              __m128d b2, __m128d a0, __m128d a1, __m128d a2)
        {
            const __m128d sum = _mm_sub_pd (
                _mm_sub_pd (_mm_add_pd (_mm_add_pd (_mm_mul_pd (b2, x2), _mm_mul_pd (b0, x0)), _mm_mul_pd (b1, x1)),
                            _mm_mul_pd (a1, y1)),
                _mm_mul_pd (a2, y2));
            y2 = y1;
            y1 = _mm_div_pd (sum, a0);
        };

        for (int n = 0; n < numFrames; ++n)
        {
            const __m128d x0 = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left + n), _mm_load_ss (right + n)));
            step (x0, x1, x2, y10, y20, b0s[0], b1s[0], b2s[0], a0s[0], a1s[0], a2s[0]);
            step (x0, x1, x2, y11, y21, b0s[1], b1s[1], b2s[1], a0s[1], a1s[1], a2s[1]);
            step (x0, x1, x2, y12, y22, b0s[2], b1s[2], b2s[2], a0s[2], a1s[2], a2s[2]);
            step (x0, x1, x2, y13, y23, b0s[3], b1s[3], b2s[3], a0s[3], a1s[3], a2s[3]);
            x2 = x1;
            x1 = x0;
        }

        x1s = x1;
        x2s = x2;
        y1s[0] = y10, y1s[1] = y11, y1s[2] = y12, y1s[3] = y13;
        y2s[0] = y20, y2s[1] = y21, y2s[2] = y22, y2s[3] = y23;
    }

    double lastOutput() const { return _mm_cvtsd_f64 (y1s[0]); }

private:
    __m128d b0s[4], b1s[4], b2s[4], a0s[4], a1s[4], a2s[4];
    __m128d y1s[4], y2s[4];
    __m128d x1s = _mm_setzero_pd(), x2s = _mm_setzero_pd();
};

void filterFloor (benchmark::State& state)
{
    const auto blockSize = (int32_t) state.range (0);
    const TestSignal& signal = testSignal();
    auto floor = std::make_unique<FilterFloor>();
    std::size_t offset = 0;

    for (auto _ : state)
    {
        floor->process (signal.left.data() + offset, signal.right.data() + offset, blockSize);
        offset = (offset + (std::size_t) blockSize) % signalFrames;
    }

    benchmark::DoNotOptimize (floor->lastOutput());
    setCounters (state, blockSize);
}

//==============================================================================
// Debian's delays.
constexpr const char* zamDelayPath = "/usr/lib/vst/ZamDelay-vst.so";
constexpr const char* lspSlapbackPath = "/usr/lib/vst/lsp-plugins/slap-delay-stereo.so";

/** ZamDelay is a mono effect: a stereo track runs two instances, one per channel, and a
    frame here is one sample through each. */
void zamDelayPair (benchmark::State& state)
{
    const auto blockSize = (int32_t) state.range (0);
    if (! std::filesystem::exists (zamDelayPath))
        return state.SkipWithError ("zam-plugins is not installed");

    HostedRun left (loadedLibrary (zamDelayPath), blockSize, {}, 0);
    HostedRun right (loadedLibrary (zamDelayPath), blockSize, {}, 1);
    if (! left.isValid() || ! right.isValid())
        return state.SkipWithError ("ZamDelay did not load");

    for (HostedRun* run : {&left, &right})
    {
        run->getEffect().setParameter (7, 0.5f); // Feedback: echoes that recirculate, as ours do
        run->resume();
        run->warmUp();
    }

    for (auto _ : state)
    {
        left.processBlock();
        right.processBlock();
    }
    setCounters (state, blockSize);
}

void lspSlapbackDelay (benchmark::State& state)
{
    const auto blockSize = (int32_t) state.range (0);
    if (! std::filesystem::exists (lspSlapbackPath))
        return state.SkipWithError ("lsp-plugins-vst is not installed");

    HostedRun run (loadedLibrary (lspSlapbackPath), blockSize);
    if (! run.isValid())
        return state.SkipWithError ("the LSP slapback delay did not load");

    // Delay processors 0 to 3 on, in time mode ("dm" is Off, Time, Distance, Notes), at
    // 110, 310, 850 and 1000 ms ("dt", 0 to 1000 ms); 21 parameters apart.
    const float times[4] = {0.11f, 0.31f, 0.85f, 1.0f};
    for (int processor = 0; processor < 4; ++processor)
    {
        run.getEffect().setParameter (16 + 21 * processor, 1.0f / 3.0f);
        run.getEffect().setParameter (22 + 21 * processor, times[processor]);
    }

    run.resume();
    runTimed (state, run, blockSize);
}

void blockSizeArguments (benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgName ("block");
    for (const int32_t blockSize : blockSizes)
        benchmark->Arg (blockSize);
}

void blockSizeAndSyncArguments (benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames ({"block", "sync"});
    for (const int sync : {0, 1})
        for (const int32_t blockSize : blockSizes)
            benchmark->Args ({blockSize, sync});
}
} // namespace

BENCHMARK (orvanelDelay)->Apply (blockSizeAndSyncArguments);
BENCHMARK (filterFloor)->Apply (blockSizeArguments);
BENCHMARK (zamDelayPair)->Apply (blockSizeArguments);
BENCHMARK (lspSlapbackDelay)->Apply (blockSizeArguments);

BENCHMARK_MAIN();
