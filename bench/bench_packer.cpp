// Decode and encode throughput of the LZARI codec on three inputs of 20 MiB (20 x 2^20 bytes),
// made here from fixed seeds: English-like text, x86 programs from /usr/bin, and random bytes.
// Each row runs beside the plain reference codec of the tests, in the same process and on the
// same input, and reports:
//   MiB           unpacked data per second in MiB (2^20 bytes)
//   per_symbol    decode time per coded symbol (characters and match positions)
//   x_reference   the reference codec's time divided by ours (mean of its repetitions)
//   packed_ratio  packed size divided by unpacked size
// Every row is repeated three times; the console shows mean, median and spread.
#include <benchmark/benchmark.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../tests/lzari_reference.h"
#include "memsafe/s_tracked.h"
#include "packer/s_packerCore.h"

namespace {

const size_t kInputSize = 20u << 20;

enum class Kind { kText, kPrograms, kRandom };

std::vector<uint8_t> MakeText() {
    static const char* const kWords[] = {
        "the",     "of",       "and",      "to",     "a",       "in",       "is",      "it",
        "you",     "that",     "he",       "was",    "for",     "on",       "are",     "with",
        "as",      "his",      "they",     "be",     "at",      "one",      "have",    "this",
        "from",    "or",       "had",      "by",     "not",     "word",     "but",     "what",
        "some",    "we",       "can",      "out",    "other",   "were",     "all",     "there",
        "when",    "up",       "use",      "your",   "how",     "said",     "an",      "each",
        "she",     "which",    "do",       "their",  "time",    "if",       "will",    "way",
        "about",   "many",     "then",     "them",   "write",   "would",    "like",    "so",
        "these",   "her",      "long",     "make",   "thing",   "see",      "him",     "two",
        "has",     "look",     "more",     "day",    "could",   "go",       "come",    "did",
        "number",  "sound",    "no",       "most",   "people",  "my",       "over",    "know",
        "water",   "than",     "call",     "first",  "who",     "may",      "down",    "side",
        "been",    "now",      "find",     "any",    "new",     "work",     "part",    "take",
        "get",     "place",    "made",     "live",   "where",   "after",    "back",    "little",
        "only",    "round",    "man",      "year",   "came",    "show",     "every",   "good",
        "me",      "give",     "our",      "under",  "name",    "very",     "through", "just",
        "form",    "sentence", "great",    "think",  "say",     "help",     "low",     "line",
        "differ",  "turn",     "cause",    "much",   "mean",    "before",   "move",    "right",
        "boy",     "old",      "too",      "same",   "tell",    "does",     "set",     "three",
        "want",    "air",      "well",     "also",   "play",    "small",    "end",     "put",
        "home",    "read",     "hand",     "port",   "large",   "spell",    "add",     "even",
        "land",    "here",     "must",     "big",    "high",    "such",     "follow",  "act",
        "why",     "ask",      "men",      "change", "went",    "light",    "kind",    "off",
        "need",    "house",    "picture",  "try",    "us",      "again",    "animal",  "point",
        "mother",  "world",    "near",     "build",  "self",    "earth",    "father",  "head",
        "stand",   "own",      "page",     "should", "country", "found",    "answer",  "school",
        "grow",    "study",    "still",    "learn",  "plant",   "cover",    "food",    "sun",
        "four",    "between",  "state",    "keep",   "eye",     "never",    "last",    "let",
        "thought", "city",     "tree",     "cross",  "farm",    "hard",     "start",   "might",
        "story",   "saw",      "far",      "sea",    "draw",    "left",     "late",    "run",
        "while",   "press",    "close",    "night",  "real",    "life",     "few",     "north",
        "open",    "seem",     "together", "next",   "white",   "children", "begin",   "got",
        "walk",    "example",  "ease",     "paper",  "group",   "always",   "music",   "those",
        "both",    "mark",     "often",    "letter", "until",   "mile",     "river",   "car",
        "feet",    "care",     "second",   "book",   "carry",   "took",     "science", "eat",
        "room",    "friend",   "began",    "idea",   "fish",    "mountain", "stop",    "once",
        "base",    "hear",     "horse",    "cut",    "sure",    "watch",    "color",   "face",
        "wood",    "main",     "enough",   "plain",  "girl",    "usual",    "young",   "ready",
        "above",   "ever",     "red",      "list",   "though",  "feel",     "talk",    "bird",
        "soon",    "body",     "dog",      "family"};
    const size_t wordCount = sizeof kWords / sizeof kWords[0];
    std::mt19937_64 rng(1);
    // Word ranks follow a Zipf-like law (rank k drawn with weight 1 / (k + 1)), and each word
    // has a few favourite followers, so that phrases recur as they do in prose.
    std::vector<double> cumulative(wordCount);
    double sum = 0;
    for (size_t k = 0; k < wordCount; k++) cumulative[k] = sum += 1.0 / (k + 1);
    auto zipfRank = [&]() {
        double x = (rng() >> 11) * (sum / 9007199254740992.0);
        return (size_t)(std::lower_bound(cumulative.begin(), cumulative.end(), x) -
                        cumulative.begin());
    };
    const size_t kFollowers = 4;
    std::vector<size_t> followers(wordCount * kFollowers);
    for (size_t& f : followers) f = zipfRank();
    size_t last = 0;
    auto pickWord = [&]() {
        last = rng() % 4 != 0 ? followers[last * kFollowers + rng() % kFollowers] : zipfRank();
        return kWords[last];
    };
    std::string text;
    text.reserve(kInputSize + 256);
    while (text.size() < kInputSize) {
        size_t sentences = 3 + rng() % 6;
        for (size_t s = 0; s < sentences; s++) {
            size_t words = 5 + rng() % 16;
            for (size_t w = 0; w < words; w++) {
                std::string word = pickWord();
                if (w == 0) word[0] = (char)(word[0] - 'a' + 'A');
                text += word;
                text += w + 1 == words ? (rng() % 8 == 0 ? "? " : ". ")
                                       : (rng() % 10 == 0 ? ", " : " ");
            }
        }
        text += "\r\n\r\n";
    }
    text.resize(kInputSize);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// ELF files of /usr/bin in name order, each whole, until the input is full.
std::vector<uint8_t> MakePrograms() {
    std::vector<std::string> names;
    if (DIR* dir = opendir("/usr/bin")) {
        while (dirent* entry = readdir(dir)) names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::vector<uint8_t> data;
    std::vector<uint8_t> file;
    for (const std::string& name : names) {
        FILE* f = fopen(("/usr/bin/" + name).c_str(), "rb");
        if (f == NULL) continue;
        file.assign(4u << 20, 0);
        file.resize(fread(file.data(), 1, file.size(), f));
        fclose(f);
        if (file.size() < 4 || memcmp(file.data(),
                                      "\x7f"
                                      "ELF",
                                      4) != 0)
            continue;
        data.insert(data.end(), file.begin(), file.end());
        if (data.size() >= kInputSize) break;
    }
    data.resize(std::min(data.size(), kInputSize));
    return data;
}

std::vector<uint8_t> MakeRandom() {
    std::mt19937_64 rng(2);
    std::vector<uint8_t> data(kInputSize);
    for (uint8_t& b : data) b = (uint8_t)(rng() >> 56);
    return data;
}

struct Sample {
    std::vector<uint8_t> data;
    std::vector<uint8_t> packed;
    uint64_t symbols = 0;  // coded symbols of the packed stream
};

PackerCore& Codec() {
    static PackerCore core;
    return core;
}

lzari_reference::Codec& Reference() {
    static lzari_reference::Codec* reference = new lzari_reference::Codec();
    return *reference;
}

void Free(uint8_t* array) {
    DeleteTrackedArray(array, "bench_packer", __LINE__);
}

// The sample of a kind, packed by our encoder; the reference decodes the stream back to the
// data (or the sample stays empty and its rows fail), which also counts its symbols.
const Sample& GetSample(Kind kind) {
    static Sample samples[3];
    Sample& sample = samples[(int)kind];
    if (sample.data.empty()) {
        sample.data = kind == Kind::kText       ? MakeText()
                      : kind == Kind::kPrograms ? MakePrograms()
                                                : MakeRandom();
        uint8_t* packed = NULL;
        uint32_t packedLength = 0;
        if (!sample.data.empty() && Codec().Encode(sample.data.data(), (uint32_t)sample.data.size(),
                                                   &packed, &packedLength)) {
            sample.packed.assign(packed, packed + packedLength);
            Free(packed);
        }
        std::vector<uint8_t> decoded;
        if (!sample.packed.empty() &&
            (!Reference().Decode(sample.packed.data(), packedLength, (uint32_t)sample.data.size(),
                                 &decoded) ||
             decoded != sample.data))
            sample.packed.clear();
        sample.symbols = Reference().DecodedSymbols();
    }
    return sample;
}

enum class Codecs { kOurs, kReference };
enum class Direction { kDecode, kEncode };

// Seconds per run of the reference codec so far, per direction and kind: summed and counted.
struct ReferenceTimes {
    double seconds[2][3] = {};
    uint32_t runs[2][3] = {};
};

ReferenceTimes& ReferenceTimesSoFar() {
    static ReferenceTimes times;
    return times;
}

// One run of a codec over the sample; false when it fails.
bool RunOnce(Codecs codecs, Direction direction, const Sample& sample) {
    uint32_t length = (uint32_t)sample.data.size();
    uint32_t packedLength = (uint32_t)sample.packed.size();
    if (codecs == Codecs::kReference) {
        std::vector<uint8_t> result;
        return direction == Direction::kDecode
                   ? Reference().Decode(sample.packed.data(), packedLength, length, &result)
                   : Reference().Encode(sample.data.data(), length, &result);
    }
    uint8_t* result = NULL;
    bool ok = direction == Direction::kDecode
                  ? Codec().Decode(sample.packed.data(), packedLength, &result, length)
                  : Codec().Encode(sample.data.data(), length, &result, &packedLength);
    if (ok) Free(result);
    return ok;
}

void BM_Codec(benchmark::State& state, Codecs codecs, Direction direction, Kind kind) {
    const Sample& sample = GetSample(kind);
    if (sample.packed.empty()) {
        state.SkipWithError(
            "no input, or our stream does not decode to it with the reference codec");
        return;
    }
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!RunOnce(codecs, direction, sample)) {
            state.SkipWithError("codec failed");
            return;
        }
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        (double)state.iterations();
    // Not SetBytesProcessed: the library prints that in 1024-based units labelled "M/s".
    state.counters["MiB"] =
        benchmark::Counter((double)state.iterations() * (double)sample.data.size() / (1 << 20),
                           benchmark::Counter::kIsRate);
    if (direction == Direction::kDecode)
        state.counters["per_symbol"] =
            benchmark::Counter((double)state.iterations() * (double)sample.symbols,
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    ReferenceTimes& times = ReferenceTimesSoFar();
    double& referenceSeconds = times.seconds[(int)direction][(int)kind];
    uint32_t& referenceRuns = times.runs[(int)direction][(int)kind];
    if (codecs == Codecs::kReference) {
        referenceSeconds += seconds;
        referenceRuns++;
    } else if (referenceRuns > 0) {
        state.counters["x_reference"] = referenceSeconds / referenceRuns / seconds;
    }
    state.counters["packed_ratio"] = (double)sample.packed.size() / (double)sample.data.size();
}

// Our row of each kind runs right after the reference's, so both see the same machine load.
void Register(const char* name, Direction direction) {
    const char* const kKinds[] = {"text", "programs", "random"};
    for (int kind = 0; kind < 3; kind++) {
        for (Codecs codecs : {Codecs::kReference, Codecs::kOurs}) {
            std::string row = std::string(codecs == Codecs::kReference ? "Reference" : "") + name +
                              "/" + kKinds[kind];
            benchmark::RegisterBenchmark(row.c_str(), BM_Codec, codecs, direction, (Kind)kind)
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(3)
                ->DisplayAggregatesOnly(true);
        }
    }
}

const bool kRegistered =
    (Register("Decode", Direction::kDecode), Register("Encode", Direction::kEncode), true);

}  // namespace
