/*
 * Turns the command line into an Options and refuses what cannot work. parseOptions walks the
 * arguments once, filling the options as it goes, then checks how they combine; the first problem
 * ends it. checkScreenshotPath and checkLevel cover what depends on the file system or on a level
 * count handed in by the caller. Nothing here prints or exits, which main does with the returned
 * text.
 */
#include "app/options.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace app {
namespace {

// Succeeds only if the whole text is one number in T's range: "12x" stops short of the end, and
// "", " 5" and "+5" do not convert. On failure out may be left unset, so callers test the result
// before they read it.
template <class T>
bool parseNumber(const std::string& text, T& out) {
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && p == end;
}

}  // namespace

const char* usage() {
    return "usage: game [options]\n"
           "  --headless            no window, null audio\n"
           "  --scene FILE          start in this scene file\n"
           "  --build-index N       start in scene N of the build list (0 is the menu)\n"
           "  --mode M --level L    start in level L of mission mode M\n"
           "  --frames N            stop after N frames\n"
           "  --seconds S           stop after S simulated seconds\n"
           "  --fixed-dt SEC        every frame lasts SEC seconds (reproducible runs)\n"
           "  --seed N              seed of the random generator\n"
           "  --data-dir DIR        where the preferences store lives\n"
           "  --screenshot FILE     write the last frame as a PNG\n"
           "  --autoplay [WHAT]     a bot plays: next (the default) wins levels one after\n"
           "                        another, menu goes back to the menu after each win,\n"
           "                        idle touches nothing\n"
           "  --levels N            with --autoplay: the run ends after N levels won, or\n"
           "                        three lost in a row; a headless run without --frames\n"
           "                        or --seconds ends after one\n"
           "  --summary             print one JSON line with the outcome at exit\n"
           "  --debug-ai            draw what each NPC perceives and intends\n"
           "  --help                this text\n";
}

ParseResult parseOptions(const std::vector<std::string>& args) {
    ParseResult r;
    Options& o = r.options;
    // The options read so far stay in the result, so a caller has to look at error first.
    auto fail = [&](std::string message) {
        r.error = std::move(message);
        return r;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i past the value so that the loop does not read it as an option. The value is
        // taken whatever it looks like, so "--frames -5" reaches the range check and is reported
        // with its "-5".
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--summary") {
            o.summary = true;
        } else if (a == "--autoplay") {
            o.autoplay = Autoplay::Next;
            // The value is optional: a next argument that starts with "--" is left for the loop as
            // an option of its own.
            if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
                v = args[++i];
                if (v == "next")
                    o.autoplay = Autoplay::Next;
                else if (v == "menu")
                    o.autoplay = Autoplay::Menu;
                else if (v == "idle")
                    o.autoplay = Autoplay::Idle;
                else
                    return fail("--autoplay takes next, menu or idle, got \"" + v + "\"");
            }
        } else if (a == "--debug-ai") {
            o.debugAi = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--scene" || a == "--data-dir" || a == "--screenshot") {
            // An empty value is refused because an empty string in these fields means the option
            // was not given.
            if (!value(v) || v.empty()) return fail(a + " needs a value");
            (a == "--scene" ? o.scene : a == "--data-dir" ? o.dataDir : o.screenshot) = v;
        } else if (a == "--build-index" || a == "--mode" || a == "--level") {
            int n;
            if (!value(v) || !parseNumber(v, n) || n < 0)
                return fail(a + " needs a whole number >= 0, got \"" + v + "\"");
            (a == "--build-index" ? o.buildIndex : a == "--mode" ? o.mode : o.level) = n;
        } else if (a == "--levels") {
            int n;
            // Zero is refused because main uses 0 for a run without a level limit.
            if (!value(v) || !parseNumber(v, n) || n < 1)
                return fail("--levels needs a whole number >= 1, got \"" + v + "\"");
            o.levels = n;
        } else if (a == "--frames") {
            long n;
            if (!value(v) || !parseNumber(v, n) || n < 0)
                return fail("--frames needs a whole number >= 0, got \"" + v + "\"");
            o.frames = n;
        } else if (a == "--seed") {
            std::uint64_t n;
            // T is unsigned here, so a minus sign already fails in parseNumber.
            if (!value(v) || !parseNumber(v, n))
                return fail("--seed needs a whole number, got \"" + v + "\"");
            o.seed = n;
        } else if (a == "--seconds" || a == "--fixed-dt") {
            double d;
            // from_chars accepts "inf" and "nan", hence the isfinite test. A zero --fixed-dt would
            // look to main like one not given; 1 itself is allowed.
            if (!value(v) || !parseNumber(v, d) || !std::isfinite(d) || d <= 0 ||
                (a == "--fixed-dt" && d > 1))
                return fail(
                    a + (a == "--fixed-dt" ? " needs seconds in (0, 1]" : " needs seconds > 0") +
                    ", got \"" + v + "\"");
            (a == "--seconds" ? o.seconds : o.fixedDt) = d;
        } else {
            return fail("unknown option \"" + a + "\"");
        }
    }
    // The combinations are checked after the loop, so the order of the arguments does not matter.
    if (!o.scene.empty() && o.buildIndex)
        return fail("--scene and --build-index exclude each other");
    // Later code reads *o.level whenever mode is set and relies on this check.
    if (o.mode.has_value() != o.level.has_value()) return fail("--mode and --level go together");
    if (o.mode && *o.mode > 2) return fail("--mode must be 0, 1 or 2");
    if (o.mode && (!o.scene.empty() || o.buildIndex))
        return fail("--mode/--level choose the scene themselves");
    if (o.levels && o.autoplay == Autoplay::Off) return fail("--levels goes with --autoplay");
    if (o.headless && !o.screenshot.empty())
        return fail("--screenshot needs a window: a headless run draws no frames");
    return r;
}

std::string checkScreenshotPath(const std::string& file) {
    namespace fs = std::filesystem;
    // A bare name such as "shot.png" has an empty parent path, meaning the current folder, so the
    // folder checks are skipped. The error_code overloads return false instead of throwing, so a
    // folder that cannot be queried is reported as missing.
    fs::path path(file);
    fs::path folder = path.parent_path();
    std::string shown = folder.empty() ? std::string(".") : folder.string();
    std::error_code ec;
    if (!folder.empty() && !fs::exists(folder, ec))
        return "--screenshot " + file + ": the folder " + shown + " does not exist";
    if (!folder.empty() && !fs::is_directory(folder, ec))
        return "--screenshot " + file + ": " + shown + " is not a folder";
    if (fs::is_directory(path, ec)) return "--screenshot " + file + " is a folder, not a file";
    return "";
}

std::string checkLevel(int mode, int level, int levelCount) {
    // Tested first so that the range in the last message is never empty. With 10 levels, 9 passes
    // and 10 is refused with "levels 0 to 9". A negative level is not caught here; parseOptions
    // has refused it.
    if (levelCount <= 0) return "mode " + std::to_string(mode) + " has no levels";
    if (level < levelCount) return "";
    return "--level " + std::to_string(level) + " is not a level of mode " + std::to_string(mode) +
           " (levels 0 to " + std::to_string(levelCount - 1) + ")";
}

}  // namespace app
