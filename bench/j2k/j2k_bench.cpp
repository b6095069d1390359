// Decoding speed of the j2k codec against OpenJPEG (libopenjp2) and Grok (libgrokj2k).
//
// A 4096 x 2160 sensor frame of a synthetic scene (a sky with soft clouds, grass-like ground
// with a fractal texture detailed down to single photosites, a woven fabric, hard-edged objects,
// thin lines, and photon and read noise of a camera at a moderate sensitivity) is split into the four 2048 x 1080 12-bit Bayer components and encoded by
// opj_compress (RPCL, 64 x 16 code-blocks, 5 levels) at about 6:1 and 12:1, with the 9/7 and the
// reversible 5/3, with code-block styles 0 and 0x0E. Each codestream is then decoded in this
// process by the three codecs, at full resolution and with 1, 2 and 3 discarded levels, with 1
// and 8 threads; every figure is the wall time of a whole decode (all components, all rows
// delivered, OpenJPEG and Grok into their image buffers). Grok sets its thread count once per process, so each thread
// count runs in a child process of its own. The decoders take turns, several rounds after a
// warm-up round, and each figure is a decoder's best round (the least disturbed by other work on
// the machine).
//
// With --process, the codecs run the way a user meets them instead: j2k-decode, grk_decompress and
// opj_decompress decode each codestream at full resolution in a fresh child process of their own
// and write the raw samples to a file, with 1 and 8 threads. The tools take turns (all of them, at
// both thread counts, in every round, after a warm-up round); the figures are the medians over
// the rounds of the wall time from start to exit, the processor time, the peak resident memory
// and the page faults, as wait4 reports them.
//
//   j2k_bench [--quick] [--keep DIR] [--only NAME] [--threads N] [--full-only] [--process]

#include <openjpeg.h>
#include <grok.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "j2k/j2k.h"

#ifndef J2K_DECODE_TOOL
#define J2K_DECODE_TOOL "j2k-decode"
#endif

extern char** environ;

namespace {

constexpr std::uint32_t kWidth = 2048, kHeight = 1080, kComps = 4, kBits = 12;

struct Case {
    std::string name;
    std::string args;
    std::vector<std::uint8_t> bytes;
};

// --- the scene ----------------------------------------------------------------------------

// Value noise: a hashed lattice, smoothly interpolated.
float lattice(int x, int y, std::uint32_t seed) {
    std::uint32_t h =
        static_cast<std::uint32_t>(x) * 0x8DA6B343u ^ static_cast<std::uint32_t>(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x85EBCA6Bu;
    h ^= h >> 16;
    return static_cast<float>(h & 0xFFFF) / 65535.0f - 0.5f;
}

float valueNoise(float x, float y, std::uint32_t seed) {
    const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
    float fx = x - static_cast<float>(xi), fy = y - static_cast<float>(yi);
    fx = fx * fx * (3.0f - 2.0f * fx);
    fy = fy * fy * (3.0f - 2.0f * fy);
    const float a = lattice(xi, yi, seed), b = lattice(xi + 1, yi, seed);
    const float c = lattice(xi, yi + 1, seed), d = lattice(xi + 1, yi + 1, seed);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

// Fractal texture: octaves of value noise with periods from 1024 down to 2 photosites, each
// octave `persistence` times as strong as the one above (0.5 gives a 1/f amplitude spectrum;
// foliage and grass keep more of their finest detail).
float fractal(float x, float y, std::uint32_t seed, float persistence) {
    float sum = 0.0f, amplitude = 0.5f, period = 1024.0f;
    for (int octave = 0; octave < 10; ++octave) {
        sum += amplitude * valueNoise(x / period, y / period, seed + static_cast<std::uint32_t>(octave));
        amplitude *= persistence;
        period *= 0.5f;
    }
    return sum;
}

struct Scene {
    struct Disc {
        float x, y, r, cr, cg, cb;
    };
    std::vector<Disc> discs;
    Scene() {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (int i = 0; i < 60; ++i)
            discs.push_back({u(rng) * 4096, u(rng) * 2160, 20 + u(rng) * 300, u(rng), u(rng), u(rng)});
    }
    void rgb(float x, float y, float& r, float& g, float& b) const {
        const float t = y / 2160.0f;
        if (t < 0.45f) {
            // Sky with soft clouds.
            const float cloud = 0.25f * std::max(0.0f, fractal(x, y, 7, 0.5f) + 0.1f);
            r = 0.30f + 0.2f * t + cloud;
            g = 0.40f + 0.1f * t + cloud;
            b = 0.65f - 0.2f * t + cloud;
        } else {
            // Ground: grass and soil, detailed down to single photosites; a woven fabric in one corner.
            const float tex = fractal(x, y, 1, 0.62f);
            const float tint = fractal(x * 0.5f, y * 0.5f, 3, 0.5f);
            r = 0.30f + 0.6f * tex + 0.2f * tint;
            g = 0.38f + 0.7f * tex;
            b = 0.18f + 0.4f * tex - 0.1f * tint;
            if (x > 3000 && y > 1500) {
                const float weave = 0.08f * std::sin(x * 1.3f) * std::sin(y * 1.1f) + 0.05f * std::sin((x + y) * 0.45f);
                r = 0.55f + weave;
                g = 0.25f + weave;
                b = 0.30f + weave;
            }
        }
        for (const Disc& d : discs) {
            const float dx = x - d.x, dy = y - d.y;
            if (dx * dx + dy * dy < d.r * d.r) {
                const float shade = 0.8f + 0.2f * dx / d.r;
                r = d.cr * shade;
                g = d.cg * shade;
                b = d.cb * shade;
            }
        }
        // Thin lines (cables, text-like detail).
        if ((static_cast<int>(x) % 97) < 2 && y < 900) r = g = b = 0.9f;
    }
};

std::vector<std::uint8_t> makeFrameRaw() {
    const Scene scene;
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    const float top = 4095.0f;
    std::vector<std::vector<std::uint16_t>> planes(kComps, std::vector<std::uint16_t>(std::size_t{kWidth} * kHeight));
    // Photon shot noise at 7 electrons per code value, and 3 codes of read noise.
    auto sensor = [&](float v) {
        v = std::clamp(v, 0.0f, 1.0f) * top;
        v += noise(rng) * std::sqrt(9.0f + v / 7.0f);
        return std::clamp(v, 0.0f, top);
    };
    // RGGB photosites: red at (0, 0), green at (1, 0) and (0, 1), blue at (1, 1) of each quad.
    auto channel = [&](float x, float y, int which) {
        float c[3];
        scene.rgb(x, y, c[0], c[1], c[2]);
        return sensor(c[which]);
    };
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const float fx = 2.0f * static_cast<float>(x), fy = 2.0f * static_cast<float>(y);
            const float red = channel(fx, fy, 0);
            const float g1 = channel(fx + 1, fy, 1);
            const float g2 = channel(fx, fy + 1, 1);
            const float blue = channel(fx + 1, fy + 1, 2);
            const std::size_t i = std::size_t{y} * kWidth + x;
            planes[0][i] = static_cast<std::uint16_t>(g1);
            planes[1][i] = static_cast<std::uint16_t>(std::clamp((blue - g1) / 2 + 2048.0f, 0.0f, top));
            planes[2][i] = static_cast<std::uint16_t>(std::clamp((red - g1) / 2 + 2048.0f, 0.0f, top));
            planes[3][i] = static_cast<std::uint16_t>(g2);
        }
    }
    std::vector<std::uint8_t> raw;
    raw.reserve(std::size_t{kWidth} * kHeight * kComps * 2);
    for (const auto& p : planes) {
        for (std::uint16_t v : p) {
            raw.push_back(static_cast<std::uint8_t>(v & 0xFF));
            raw.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    }
    return raw;
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// --- the three decoders -------------------------------------------------------------------

struct OursDecoder {
    j2k::ThreadGroup group;
    j2k::Codestream cs;
    j2k::SampleFormat format;
    explicit OursDecoder(unsigned threads, j2k::SampleFormat f) : group(threads - 1), format(f) {}
    double run(const std::vector<std::uint8_t>& data, unsigned discard) {
        cs.open(data.data(), data.size());
        cs.restrict({0, 0, discard, 0});
        double sink = 0;
        const j2k::TileRange tiles = cs.validTiles();
        for (std::uint32_t ty = 0; ty < tiles.down; ++ty) {
            for (std::uint32_t tx = 0; tx < tiles.across; ++tx) {
                j2k::TileDecoder tile(cs, {tx, ty}, format, &group);
                for (std::uint32_t y = 0, rows = tile.rect(0).height(); y < rows; ++y) {
                    for (std::uint32_t c = 0; c < kComps; ++c) {
                        sink +=
                            format == j2k::SampleFormat::float32 ? tile.nextRowFloat(c)[0] : tile.nextRowFixed16(c)[0];
                    }
                }
            }
        }
        return sink;
    }
};

struct MemoryStream {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

OPJ_SIZE_T opjRead(void* buffer, OPJ_SIZE_T n, void* user) {
    auto* m = static_cast<MemoryStream*>(user);
    if (m->pos >= m->size) return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t k = std::min<std::size_t>(n, m->size - m->pos);
    std::memcpy(buffer, m->data + m->pos, k);
    m->pos += k;
    return k;
}
OPJ_OFF_T opjSkip(OPJ_OFF_T n, void* user) {
    auto* m = static_cast<MemoryStream*>(user);
    const std::int64_t to =
        std::clamp<std::int64_t>(static_cast<std::int64_t>(m->pos) + n, 0, static_cast<std::int64_t>(m->size));
    const OPJ_OFF_T moved = to - static_cast<std::int64_t>(m->pos);
    m->pos = static_cast<std::size_t>(to);
    return moved;
}
OPJ_BOOL opjSeek(OPJ_OFF_T to, void* user) {
    auto* m = static_cast<MemoryStream*>(user);
    if (to < 0 || static_cast<std::uint64_t>(to) > m->size) return OPJ_FALSE;
    m->pos = static_cast<std::size_t>(to);
    return OPJ_TRUE;
}

double runOpenJpeg(const std::vector<std::uint8_t>& data, unsigned discard, unsigned threads) {
    MemoryStream m{data.data(), data.size(), 0};
    opj_stream_t* s = opj_stream_create(1 << 20, OPJ_TRUE);
    opj_stream_set_read_function(s, opjRead);
    opj_stream_set_skip_function(s, opjSkip);
    opj_stream_set_seek_function(s, opjSeek);
    opj_stream_set_user_data(s, &m, nullptr);
    opj_stream_set_user_data_length(s, data.size());
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_dparameters_t p;
    opj_set_default_decoder_parameters(&p);
    p.cp_reduce = discard;
    opj_setup_decoder(codec, &p);
    opj_codec_set_threads(codec, static_cast<int>(threads));
    opj_image_t* image = nullptr;
    double sink = 0;
    if (opj_read_header(s, codec, &image) && opj_decode(codec, s, image) && opj_end_decompress(codec, s)) {
        sink = image->comps[0].data[0];
    } else {
        std::fprintf(stderr, "OpenJPEG failed to decode\n");
    }
    if (image) opj_image_destroy(image);
    opj_stream_destroy(s);
    opj_destroy_codec(codec);
    return sink;
}

double runGrok(const std::vector<std::uint8_t>& data, unsigned discard) {
    grk_stream_params sp{};
    sp.buf = const_cast<std::uint8_t*>(data.data());
    sp.len = data.size();
    grk_decompress_core_params cp;
    grk_decompress_set_default_params(&cp);
    cp.reduce = static_cast<std::uint8_t>(discard);
    grk_codec* codec = grk_decompress_init(&sp, &cp);
    double sink = 0;
    grk_header_info info{};
    if (codec && grk_decompress_read_header(codec, &info) && grk_decompress(codec, nullptr)) {
        grk_image* image = grk_decompress_get_composited_image(codec);
        if (image) sink = image->comps[0].data[0];
    } else {
        std::fprintf(stderr, "Grok failed to decode\n");
    }
    if (codec) grk_object_unref(codec);
    return sink;
}

// Runs the decoders in turn, `runs` rounds after a warm-up round, and keeps each one's best
// time: taking turns exposes them alike to other work on the machine, and the best of several
// runs is the figure least disturbed by it.
std::vector<double> timeInTurns(int runs, const std::vector<std::function<double()>>& decoders) {
    volatile double sink = 0;
    for (const auto& f : decoders) sink = sink + f();
    std::vector<double> best(decoders.size(), 1e300);
    for (int i = 0; i < runs; ++i) {
        for (std::size_t k = 0; k < decoders.size(); ++k) {
            const auto a = std::chrono::steady_clock::now();
            sink = sink + decoders[k]();
            const auto b = std::chrono::steady_clock::now();
            best[k] = std::min(best[k], std::chrono::duration<double, std::milli>(b - a).count());
        }
    }
    return best;
}

void measure(const std::vector<Case>& cases, unsigned threads, bool quick, unsigned maxDiscard) {
    grk_initialize(nullptr, threads);
    OursDecoder ours(threads, j2k::SampleFormat::float32);
    OursDecoder oursFixed(threads, j2k::SampleFormat::fixed16);
    const int runs = quick ? 3 : (threads == 1 ? 5 : 11);
    std::printf("\n%u thread%s (j2k: %u workers + the calling thread)\n", threads, threads == 1 ? "" : "s",
                threads - 1);
    std::printf("%-28s %3s %9s %9s %9s %9s %8s %8s %9s\n", "codestream", "D", "j2k ms", "j2k fx", "grok ms", "opj ms",
                "grok/j2k", "opj/j2k", "D/full");
    for (const Case& c : cases) {
        double full = 0;
        for (unsigned d = 0; d <= maxDiscard; ++d) {
            const std::vector<double> t = timeInTurns(
                runs, {[&] { return ours.run(c.bytes, d); }, [&] { return oursFixed.run(c.bytes, d); },
                       [&] { return runGrok(c.bytes, d); }, [&] { return runOpenJpeg(c.bytes, d, threads); }});
            const double tOurs = t[0], tFixed = t[1], tGrok = t[2], tOpj = t[3];
            if (d == 0) full = tOurs;
            std::printf("%-28s %3u %9.2f %9.2f %9.2f %9.2f %8.2f %8.2f %9.3f\n", c.name.c_str(), d, tOurs, tFixed,
                        tGrok, tOpj, tGrok / tOurs, tOpj / tOurs, tOurs / full);
            std::fflush(stdout);
        }
    }
    grk_deinitialize();
}

// --- whole processes ----------------------------------------------------------------------

struct ProcessRun {
    bool ok = false;
    double wallMs = 0, cpuMs = 0, rssMb = 0, faults = 0;
};

// Runs argv as a child process with its output thrown away and waits for it.
ProcessRun runProcess(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ProcessRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid) return run;
    run.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    run.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    run.rssMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.faults = static_cast<double>(usage.ru_minflt + usage.ru_majflt);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

bool onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (std::size_t at = 0; at <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::filesystem::path p = std::filesystem::path(dirs.substr(at, end - at)) / name;
        if (::access(p.c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Tool {
    std::string name;
    // The command for a codestream, an output file and a thread count.
    std::function<std::vector<std::string>(const std::string&, const std::string&, unsigned)> command;
    std::string extension;
};

void measureProcesses(const std::vector<Case>& cases, const std::filesystem::path& dir,
                      const std::vector<unsigned>& threadCounts, bool quick) {
    std::vector<Tool> tools = {
        {"j2k",
         [](const std::string& in, const std::string& out, unsigned t) {
             return std::vector<std::string>{J2K_DECODE_TOOL, "--threads", std::to_string(t), in, out};
         },
         ".raw"},
        {"grok",
         [](const std::string& in, const std::string& out, unsigned t) {
             return std::vector<std::string>{"grk_decompress", "-H", std::to_string(t), "-i", in, "-o", out};
         },
         ".rawl"},
        {"opj",
         [](const std::string& in, const std::string& out, unsigned t) {
             return std::vector<std::string>{"opj_decompress", "-threads", std::to_string(t), "-i", in, "-o", out};
         },
         ".raw"},
    };
    std::vector<bool> present;
    for (const Tool& t : tools) present.push_back(t.name == "j2k" || onPath(t.command("", "", 1)[0]));
    const int rounds = quick ? 3 : 9;
    std::printf("\nwhole processes: each decode a fresh process writing the raw samples; medians of %d rounds\n",
                rounds);
    std::printf("%-20s %2s %8s %8s %8s %6s %6s %7s %7s %7s %8s %7s %7s %7s\n", "codestream", "T", "j2k ms", "grok ms",
                "opj ms", "/grok", "/opj", "j2k MB", "grok MB", "opj MB", "j2k cpu", "j2k pf", "grok pf", "opj pf");
    for (const Case& c : cases) {
        const std::string in = (dir / (c.name + ".j2k")).string();
        // runs[tool][thread count index]
        std::vector<std::vector<std::vector<ProcessRun>>> runs(
            tools.size(), std::vector<std::vector<ProcessRun>>(threadCounts.size()));
        bool failed = false;
        for (int round = -1; round < rounds; ++round) {
            for (std::size_t k = 0; k < threadCounts.size(); ++k) {
                for (std::size_t i = 0; i < tools.size(); ++i) {
                    // Rotate the order between rounds so that no tool always follows the same one.
                    const std::size_t t = (i + static_cast<std::size_t>(round + 1)) % tools.size();
                    if (!present[t]) continue;
                    const std::filesystem::path out = dir / ("out-" + tools[t].name + tools[t].extension);
                    std::filesystem::remove(out);
                    const ProcessRun r = runProcess(tools[t].command(in, out.string(), threadCounts[k]));
                    if (!r.ok) {
                        std::fprintf(stderr, "%s failed on %s\n", tools[t].name.c_str(), c.name.c_str());
                        failed = true;
                    }
                    if (round >= 0) runs[t][k].push_back(r);
                }
            }
            if (failed) break;
        }
        for (const Tool& t : tools) std::filesystem::remove(dir / ("out-" + t.name + t.extension));
        if (failed) continue;
        std::vector<double> wall(tools.size()), oneThread(tools.size());
        for (std::size_t k = 0; k < threadCounts.size(); ++k) {
            auto stat = [&](std::size_t t, double ProcessRun::*field) {
                std::vector<double> v;
                for (const ProcessRun& r : runs[t][k]) v.push_back(r.*field);
                return median(v);
            };
            for (std::size_t t = 0; t < tools.size(); ++t) {
                wall[t] = present[t] ? stat(t, &ProcessRun::wallMs) : 0.0;
                if (threadCounts[k] == 1) oneThread[t] = wall[t];
            }
            // A peer's figure, or "-" when the peer is not installed.
            auto cell = [&](std::size_t t, double ProcessRun::*field, const char* fmt) {
                char b[32] = "-";
                if (present[t]) std::snprintf(b, sizeof b, fmt, stat(t, field));
                return std::string(b);
            };
            auto ratio = [&](std::size_t t) { return present[t] && wall[t] > 0 ? wall[0] / wall[t] : 0.0; };
            std::printf("%-20s %2u %8.1f %8s %8s %6.2f %6.2f %7.1f %7s %7s %8.1f %7.0f %7s %7s\n", c.name.c_str(),
                        threadCounts[k], wall[0], cell(1, &ProcessRun::wallMs, "%.1f").c_str(),
                        cell(2, &ProcessRun::wallMs, "%.1f").c_str(), ratio(1), ratio(2), stat(0, &ProcessRun::rssMb),
                        cell(1, &ProcessRun::rssMb, "%.1f").c_str(), cell(2, &ProcessRun::rssMb, "%.1f").c_str(),
                        stat(0, &ProcessRun::cpuMs), stat(0, &ProcessRun::faults),
                        cell(1, &ProcessRun::faults, "%.0f").c_str(), cell(2, &ProcessRun::faults, "%.0f").c_str());
            if (threadCounts[k] != 1 && oneThread[0] > 0) {
                std::printf("%-20s %2u threads over 1: j2k %.2fx", "", threadCounts[k], oneThread[0] / wall[0]);
                for (std::size_t t = 1; t < tools.size(); ++t) {
                    if (present[t] && wall[t] > 0)
                        std::printf(", %s %.2fx", tools[t].name.c_str(), oneThread[t] / wall[t]);
                }
                std::printf("\n");
            }
        }
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false, processes = false;
    unsigned maxDiscard = 3;
    std::string keep, only;
    std::vector<unsigned> threadCounts = {1, 8};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;
        if (std::strcmp(argv[i], "--full-only") == 0) maxDiscard = 0;
        if (std::strcmp(argv[i], "--process") == 0) processes = true;
        if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc) keep = argv[++i];
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = argv[++i];
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threadCounts = {static_cast<unsigned>(std::atoi(argv[++i]))};
    }
    const std::filesystem::path dir =
        keep.empty() ? std::filesystem::temp_directory_path() / ("j2k-bench-" + std::to_string(::getpid()))
                     : std::filesystem::path(keep);
    std::filesystem::create_directories(dir);

    const std::vector<std::pair<std::string, std::string>> specs = {
        {"97_6to1_style0", "-I -r 6"},          {"97_6to1_style0E", "-I -r 6 -M 14"}, {"97_12to1_style0", "-I -r 12"},
        {"97_12to1_style0E", "-I -r 12 -M 14"}, {"53_6to1_style0", "-r 6"},           {"53_6to1_style0E", "-r 6 -M 14"},
        {"53_12to1_style0", "-r 12"},           {"53_12to1_style0E", "-r 12 -M 14"},
    };
    const auto raw = dir / "frame.rawl";
    if (!std::filesystem::exists(raw)) {
        std::fprintf(stderr, "making the sensor frame...\n");
        const auto bytes = makeFrameRaw();
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<Case> cases;
    for (const auto& [name, args] : specs) {
        if (!only.empty() && name.find(only) == std::string::npos) continue;
        const auto out = dir / (name + ".j2k");
        if (!std::filesystem::exists(out)) {
            std::fprintf(stderr, "encoding %s...\n", name.c_str());
            const std::string cmd = "opj_compress -i " + raw.string() + " -o " + out.string() +
                                    " -F 2048,1080,4,12,u -mct 0" + " -p RPCL -b 64,16 -n 6 -threads 4 " + args +
                                    " >/dev/null 2>&1";
            if (std::system(cmd.c_str()) != 0) {
                std::fprintf(stderr, "opj_compress failed: %s\n", cmd.c_str());
                return 1;
            }
        }
        cases.push_back({name, args, readFile(out)});
    }
    std::printf("JPEG 2000 decode of a 4096 x 2160 sensor frame (4 x 2048 x 1080, 12 bits), RPCL, 64 x 16 blocks\n");
    std::printf(
        "j2k = this codec (float samples; 'fx' = 16-bit fixed point), grok = libgrokj2k %s, opj = libopenjp2 %s\n",
        grk_version(), opj_version());
    for (const Case& c : cases)
        std::printf("  %-20s %8zu bytes (%.1f:1)\n", c.name.c_str(), c.bytes.size(),
                    (double(kWidth) * kHeight * kComps * kBits / 8) / double(c.bytes.size()));
    std::fflush(stdout);

    if (processes) {
        std::vector<unsigned> counts;
        for (unsigned t : threadCounts) {
            if (t != 0) counts.push_back(t);
        }
        measureProcesses(cases, dir, counts, quick);
        threadCounts.clear();
    }
    for (unsigned threads : threadCounts) {
        if (threads == 0) continue;
        const pid_t pid = ::fork();
        if (pid == 0) {
            measure(cases, threads, quick, maxDiscard);
            std::fflush(stdout);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    if (keep.empty()) std::filesystem::remove_all(dir);
    return 0;
}
