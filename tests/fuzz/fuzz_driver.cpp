// A small stand-in for libFuzzer where the compiler has none: runs every file of the
// corpus, then seeded random mutations of it for a bounded number of runs or seconds.
//   scene_fuzz [--seconds S] [--runs N] [--seed K] CORPUS_DIR...
// On a crash the input that caused it is in ./fuzz-crash.json.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// The entry point that libFuzzer would call, defined by the fuzz target linked with this driver. C
// linkage keeps the name the same on both sides.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Null between runs, so a crash outside the target leaves no misleading file behind. It points at
// the input and doesn't copy it.
const std::string* current = nullptr;  // the input being run, for the crash handler

// Saves the input, then lets the process die of the same signal, so the caller still sees a crash.
// It keeps to open, write and close because streams and allocation are not allowed in a signal
// handler. A check that fails in the target by calling abort arrives here too, as SIGABRT.
void onCrash(int sig) {
    if (current) {
        int fd = ::open("fuzz-crash.json", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ssize_t ignored = ::write(fd, current->data(), current->size());
            (void)ignored;
            ::close(fd);
        }
    }
    // With this handler still installed, the raise would lead back here instead of ending the
    // process.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// The string must live until the call returns, since the crash handler reads it through the
// pointer. A temporary passed by the caller does.
void run(const std::string& input) {
    current = &input;
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    current = nullptr;
}

// Searches the directories recursively for .json files and reads each one whole. An empty file
// still counts as an input.
std::vector<std::string> readCorpus(const std::vector<std::string>& dirs) {
    std::vector<std::filesystem::path> files;
    for (const auto& dir : dirs)
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
            if (e.is_regular_file() && e.path().extension() == ".json") files.push_back(e.path());
    std::sort(files.begin(), files.end());  // the same order, so the same run, every time
    std::vector<std::string> corpus;
    for (const auto& f : files) {
        // Binary mode hands the target the exact bytes of the file, with no line ending
        // translated.
        std::ifstream in(f, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        corpus.push_back(ss.str());
    }
    return corpus;
}

// Makes new inputs from corpus files. All its choices come from one seeded generator, so the same
// seed and corpus give the same sequence, as long as the standard library is the same: it decides
// how the distribution draws. The corpus is held by reference, must outlive this object and must
// not be empty.
class Mutator {
public:
    Mutator(std::uint64_t seed, const std::vector<std::string>& corpus)
        : rng_(seed), corpus_(corpus) {}

    std::string next() {
        std::string s = corpus_[pick(corpus_.size())];
        // One to four mutations are stacked on the same text, so damage of different kinds can
        // meet in one input.
        int steps = 1 + static_cast<int>(pick(4));
        for (int i = 0; i < steps; ++i) mutate(s);
        return s;
    }

private:
    // Draws from 0 to n - 1. For n = 0 it returns 0 without drawing, because n - 1 would wrap
    // round to the largest size. Callers add 1 to a size when the end of the text is a valid
    // choice too.
    std::size_t pick(std::size_t n) {
        return n ? std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_) : 0;
    }

    void mutate(std::string& s) {
        switch (pick(8)) {
            case 0:  // flip bits of a few bytes
                // The emptiness check guards the index, since an earlier mutation may have left
                // nothing to flip.
                for (std::size_t k = 0, n = 1 + pick(4); k < n && !s.empty(); ++k)
                    s[pick(s.size())] ^= static_cast<char>(1u << pick(8));
                break;
            case 1:  // truncate
                s.resize(pick(s.size() + 1));
                break;
            case 2: {  // splice another corpus file in
                const std::string& o = corpus_[pick(corpus_.size())];
                // Both positions may equal the length, where substr gives an empty string; one
                // further and it would throw. What followed the cut in s is dropped. With 6 bytes
                // in o and from = 2, between 0 and 4 bytes are taken.
                std::size_t at = pick(s.size() + 1), from = pick(o.size() + 1);
                s = s.substr(0, at) + o.substr(from, pick(o.size() - from + 1));
                break;
            }
            case 3: {  // deep nesting, closed or not
                static const char* openers[] = {"[", "{\"children\": [",
                                                "{\"a\": ", "{\"name\": \"n\", \"children\": ["};
                const char* open = openers[pick(4)];
                // Half the time up to 200 levels, which a parser may well accept, and otherwise up
                // to 20000, to try its guard against deep recursion.
                std::size_t depth = 1 + pick(pick(2) ? 200 : 20000);
                std::string deep;
                for (std::size_t k = 0; k < depth; ++k) deep += open;
                // One closer for each repeat, chosen by the opener's first character.
                if (pick(2)) deep += std::string(depth, open[0] == '[' ? ']' : '}');
                s.insert(pick(s.size() + 1), deep);
                break;
            }
            case 4: {  // a huge or odd number in place of one
                // Several sit just past a type's range: 1e309 overflows a double and 1e39 a float,
                // 2147483648 is one more than a 32-bit int holds, and 4294967296 and
                // 9223372036854775808 do the same for unsigned 32-bit and signed 64-bit.
                static const char* numbers[] = {"1e309",
                                                "-1e309",
                                                "1e39",
                                                "-1e39",
                                                "4294967296",
                                                "9223372036854775808",
                                                "-9223372036854775809",
                                                "1e-400",
                                                "0.0",
                                                "-0",
                                                "1e38",
                                                "2147483648",
                                                "31",
                                                "32",
                                                "-1"};
                // Looks for a digit from a random place onwards, so later numbers get their turn
                // too. In "x": 12.5 the whole 12.5 is replaced. If no digit follows, a random
                // place is used, and where that is ordinary text the number is simply inserted.
                std::size_t at = s.find_first_of("0123456789", pick(s.size() + 1));
                if (at == std::string::npos) at = pick(s.size() + 1);
                std::size_t end = s.find_first_not_of("0123456789.eE+-", at);
                if (end == std::string::npos) end = s.size();
                s.replace(at, end - at, numbers[pick(std::size(numbers))]);
                break;
            }
            case 5: {  // a token of scene data somewhere
                // Some are complete values and others stop halfway, leaving a quote or bracket
                // open. They go in at any byte, even inside a string.
                static const char* tokens[] = {"\"template\": \"templates/",
                                               "\"#",
                                               "\"#a/Transform\"",
                                               "null",
                                               "[]",
                                               "{}",
                                               "\"children\": [{}]",
                                               "\"components\": [{\"type\": \"",
                                               "\"id\": \"a\"",
                                               "\"format\": 1",
                                               ",",
                                               ":",
                                               "\"",
                                               "\\u0000",
                                               "\"object\": {",
                                               "\"objects\": [",
                                               "true",
                                               "\"position\": [1e39, 0, 0]",
                                               "\"layer\": 99"};
                s.insert(pick(s.size() + 1), tokens[pick(std::size(tokens))]);
                break;
            }
            case 6: {  // repeat a slice
                std::size_t from = pick(s.size() + 1),
                            len = pick(std::min<std::size_t>(s.size() - from, 4096) + 1);
                // Copied out first, because the insertions below move the bytes it came from. With
                // at most 4096 bytes and 8 copies, one mutation adds no more than 32 KiB.
                std::string slice = s.substr(from, len);
                for (std::size_t k = 0, n = 1 + pick(8); k < n; ++k)
                    s.insert(pick(s.size() + 1), slice);
                break;
            }
            default:  // delete a slice
                if (!s.empty()) {
                    // The start lies inside the text and at most 256 bytes go, so most of a larger
                    // file survives.
                    std::size_t from = pick(s.size());
                    s.erase(from, pick(std::min<std::size_t>(s.size() - from, 256) + 1));
                }
                break;
        }
    }

    std::mt19937_64 rng_;
    const std::vector<std::string>& corpus_;
};

}  // namespace

int main(int argc, char** argv) {
    // The mutation loop ends at whichever limit is reached first. With --seconds 0 or --runs 0
    // only the corpus itself is run.
    double seconds = 5;
    long runs = 100000;
    std::uint64_t seed = 1;
    std::vector<std::string> dirs;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--runs" && i + 1 < argc)
            runs = std::atol(argv[++i]);
        else if (a == "--seed" && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else
            dirs.push_back(a);
    }
    if (dirs.empty()) {
        std::fprintf(stderr,
                     "usage: scene_fuzz [--seconds S] [--runs N] [--seed K] CORPUS_DIR...\n");
        return 2;
    }
    // Installed before any input runs, so the corpus files are covered as well as the mutations.
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) std::signal(sig, onCrash);

    std::vector<std::string> corpus = readCorpus(dirs);
    // The mutator picks a corpus entry for each input, so it can't work with none.
    if (corpus.empty()) {
        std::fprintf(stderr, "scene fuzz: no .json file in the corpus\n");
        return 2;
    }
    // Unmutated files come first and outside both limits; the clock starts only after them.
    for (const std::string& input : corpus) run(input);

    Mutator mutator(seed, corpus);
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    long done = 0;
    // Time is checked between inputs, so a slow input can run past the limit but is never cut
    // short.
    while (done < runs && elapsed() < seconds) {
        run(mutator.next());
        ++done;
    }
    // Reached only if no input crashed, since a crash ends the process in the handler.
    std::printf("scene fuzz: %zu corpus files, %ld mutated inputs in %.1f s, seed %llu: no fault\n",
                corpus.size(), done, elapsed(), static_cast<unsigned long long>(seed));
    return 0;
}
