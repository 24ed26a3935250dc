// Decode and encode throughput of the LZARI codec (bytes of unpacked data per second) on
// three inputs of about 20 MB, made here from fixed seeds: English-like text, x86 programs
// from /usr/bin, and random bytes.
#include <benchmark/benchmark.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "memsafe/s_tracked.h"
#include "packer/s_packerCore.h"

namespace {

const size_t kInputSize = 20u << 20;

enum class Kind { kText, kPrograms, kRandom };

std::vector<uint8_t> MakeText()
{
    static const char* const kWords[] = {
        "the", "of", "and", "to", "a", "in", "is", "it", "you", "that", "he", "was", "for", "on", "are", "with",
        "as", "his", "they", "be", "at", "one", "have", "this", "from", "or", "had", "by", "not", "word", "but",
        "what", "some", "we", "can", "out", "other", "were", "all", "there", "when", "up", "use", "your", "how",
        "said", "an", "each", "she", "which", "do", "their", "time", "if", "will", "way", "about", "many",
        "then", "them", "write", "would", "like", "so", "these", "her", "long", "make", "thing", "see", "him",
        "two", "has", "look", "more", "day", "could", "go", "come", "did", "number", "sound", "no", "most",
        "people", "my", "over", "know", "water", "than", "call", "first", "who", "may", "down", "side", "been",
        "now", "find", "any", "new", "work", "part", "take", "get", "place", "made", "live", "where", "after",
        "back", "little", "only", "round", "man", "year", "came", "show", "every", "good", "me", "give", "our",
        "under", "name", "very", "through", "just", "form", "sentence", "great", "think", "say", "help", "low",
        "line", "differ", "turn", "cause", "much", "mean", "before", "move", "right", "boy", "old", "too",
        "same", "tell", "does", "set", "three", "want", "air", "well", "also", "play", "small", "end", "put",
        "home", "read", "hand", "port", "large", "spell", "add", "even", "land", "here", "must", "big", "high",
        "such", "follow", "act", "why", "ask", "men", "change", "went", "light", "kind", "off", "need", "house",
        "picture", "try", "us", "again", "animal", "point", "mother", "world", "near", "build", "self",
        "earth", "father", "head", "stand", "own", "page", "should", "country", "found", "answer", "school",
        "grow", "study", "still", "learn", "plant", "cover", "food", "sun", "four", "between", "state", "keep",
        "eye", "never", "last", "let", "thought", "city", "tree", "cross", "farm", "hard", "start", "might",
        "story", "saw", "far", "sea", "draw", "left", "late", "run", "while", "press", "close", "night", "real",
        "life", "few", "north", "open", "seem", "together", "next", "white", "children", "begin", "got", "walk",
        "example", "ease", "paper", "group", "always", "music", "those", "both", "mark", "often", "letter",
        "until", "mile", "river", "car", "feet", "care", "second", "book", "carry", "took", "science", "eat",
        "room", "friend", "began", "idea", "fish", "mountain", "stop", "once", "base", "hear", "horse", "cut",
        "sure", "watch", "color", "face", "wood", "main", "enough", "plain", "girl", "usual", "young", "ready",
        "above", "ever", "red", "list", "though", "feel", "talk", "bird", "soon", "body", "dog", "family"};
    const size_t wordCount = sizeof kWords / sizeof kWords[0];
    std::mt19937_64 rng(1);
    // Word ranks follow a Zipf-like law (rank k drawn with weight 1 / (k + 1)), and each word
    // has a few favourite followers, so that phrases recur as they do in prose.
    std::vector<double> cumulative(wordCount);
    double sum = 0;
    for (size_t k = 0; k < wordCount; k++) cumulative[k] = sum += 1.0 / (k + 1);
    auto zipfRank = [&]() {
        double x = (rng() >> 11) * (sum / 9007199254740992.0);
        return (size_t)(std::lower_bound(cumulative.begin(), cumulative.end(), x) - cumulative.begin());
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
                text += w + 1 == words ? (rng() % 8 == 0 ? "? " : ". ") : (rng() % 10 == 0 ? ", " : " ");
            }
        }
        text += "\r\n\r\n";
    }
    text.resize(kInputSize);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// ELF files of /usr/bin in name order, each whole, until the input is full.
std::vector<uint8_t> MakePrograms()
{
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
        if (file.size() < 4 || memcmp(file.data(), "\x7f" "ELF", 4) != 0) continue;
        data.insert(data.end(), file.begin(), file.end());
        if (data.size() >= kInputSize) break;
    }
    data.resize(std::min(data.size(), kInputSize));
    return data;
}

std::vector<uint8_t> MakeRandom()
{
    std::mt19937_64 rng(2);
    std::vector<uint8_t> data(kInputSize);
    for (uint8_t& b : data) b = (uint8_t)(rng() >> 56);
    return data;
}

struct Sample {
    std::vector<uint8_t> data;
    std::vector<uint8_t> packed;
};

PackerCore& Codec()
{
    static PackerCore core;
    return core;
}

void Free(uint8_t* array)
{
    DeleteTrackedArray(array, "bench_packer", __LINE__);
}

const Sample& GetSample(Kind kind)
{
    static Sample samples[3];
    Sample& sample = samples[(int)kind];
    if (sample.data.empty()) {
        sample.data = kind == Kind::kText ? MakeText() : kind == Kind::kPrograms ? MakePrograms() : MakeRandom();
        uint8_t* packed = NULL;
        uint32_t packedLength = 0;
        if (!sample.data.empty() && Codec().Encode(sample.data.data(), (uint32_t)sample.data.size(), &packed, &packedLength)) {
            sample.packed.assign(packed, packed + packedLength);
            Free(packed);
        }
    }
    return sample;
}

void BM_Decode(benchmark::State& state, Kind kind)
{
    const Sample& sample = GetSample(kind);
    if (sample.packed.empty()) {
        state.SkipWithError("no input");
        return;
    }
    for (auto _ : state) {
        uint8_t* data = NULL;
        if (!Codec().Decode(sample.packed.data(), (uint32_t)sample.packed.size(), &data, (uint32_t)sample.data.size())) {
            state.SkipWithError("decode failed");
            return;
        }
        Free(data);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)sample.data.size());
    state.counters["ratio"] = (double)sample.packed.size() / (double)sample.data.size();
}

void BM_Encode(benchmark::State& state, Kind kind)
{
    const Sample& sample = GetSample(kind);
    if (sample.data.empty()) {
        state.SkipWithError("no input");
        return;
    }
    for (auto _ : state) {
        uint8_t* packed = NULL;
        uint32_t packedLength = 0;
        if (!Codec().Encode(sample.data.data(), (uint32_t)sample.data.size(), &packed, &packedLength)) {
            state.SkipWithError("encode failed");
            return;
        }
        Free(packed);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)sample.data.size());
}

}  // namespace

BENCHMARK_CAPTURE(BM_Decode, text, Kind::kText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, programs, Kind::kPrograms)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, random, Kind::kRandom)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, text, Kind::kText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, programs, Kind::kPrograms)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, random, Kind::kRandom)->Unit(benchmark::kMillisecond);
