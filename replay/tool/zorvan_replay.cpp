// zorvan-replay: checks, shows, makes and shares Zorvan's race replays, with no window and
// no sound.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "platform/system.h"
#include "replay/link.h"
#include "replay/replay.h"
#include "replay/run.h"
#include "replay/store.h"
#include "replay/text.h"
#include "replay/tool/http.h"
#include "replay/tool/json.h"
#include "replay/tool/submit.h"

#ifdef _WIN32
// The Windows command prompt leaves wildcards to the program: replays\*.zrp is expanded here.
extern "C" {
// Read by the C runtime before main; a nonzero value makes it expand wildcards in the arguments.
int _dowildcard = -1;
}
#endif

namespace {

// Exit codes, as --help tells them.
constexpr int kOk = 0;
constexpr int kDisagrees = 1;  // also: a board refused the run
constexpr int kUsage = 2;
// Verify keeps the highest code across its files, so a mix of disagreeing and unreadable files
// exits 3.
constexpr int kRefused = 3;
constexpr int kNoBoard = 4;

// The text `make` reads: a five-minute run's is a few KB, and even 2^20 one-frame key lines
// fit in 16 MiB.
constexpr std::size_t kMaxTextBytes = 16u << 20;

// Used as the footer of the main help and of each command's help.
constexpr const char* kExitStatus =
    "exit status: 0 every file agrees (or the command did what it says), 1 a replay's race\n"
    "goes another way than its file claims (submit: the board refused the run), 2 a usage\n"
    "error, 3 a file that cannot be read as a replay (empty, cut short, damaged, foreign, of\n"
    "another version) or an output that cannot be written, 4 a board that cannot be reached\n"
    "or is busy. Each failure is one line on standard error: zorvan-replay: FILE: why.\n"
    "\n"
    "Links are taken as people paste them: a page's address with #run=TEXT (or run= among\n"
    "its other parameters), run=TEXT, quotes or <> around it, spaces and line breaks in it,\n"
    "= padding, and standard base64's + and /.\n";

// File names as given are anyone's bytes: each stays on its one line, and a link's whole
// text given in place of a file is cut to its start.
std::string Shown(const std::string& name) {
  // A name over 120 characters keeps only its first 40, still escaped: a 200-character name shows
  // as those 40 followed by "... (200 characters)".
  constexpr std::size_t kLongest = 120, kKept = 40;
  if (name.size() > kLongest)
    return Shown(name.substr(0, kKept)) + "... (" + std::to_string(name.size()) + " characters)";
  std::string out;
  for (unsigned char c : name) {
    // Printable bytes, including UTF-8's, pass unchanged; bytes below 0x20 and DEL become escapes,
    // so a newline shows as \n and byte 0x01 as \x01.
    if (c >= 0x20 && c != 0x7f) {
      out += static_cast<char>(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\x%02x", c);
      out += esc;
    }
  }
  return out;
}

// Every failure goes through here as one line on standard error and hands back its exit code, so
// callers can return Fail(...) directly.
int Fail(const std::string& file, const std::string& why, int code) {
  std::fprintf(stderr, "zorvan-replay: %s: %s\n", Shown(file).c_str(), why.c_str());
  return code;
}

// Why a path cannot be read, as a player would put it.
std::string Unreadable(const std::string& path) {
  std::error_code ec;
  // Errors are ignored, so a status that cannot be read falls through to the generic reason.
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return "no such file";
  if (status.type() == std::filesystem::file_type::directory) return "is a folder";
  return "cannot be opened";
}

// A replay's bytes from a file, failing with the reason a player would look for first.
std::optional<std::string> ReplayFile(const std::string& path, std::string* why) {
  std::error_code ec;
  // Folders, missing files and other paths that are not regular files are reported before any read
  // is tried.
  if (!std::filesystem::is_regular_file(path, ec)) {
    *why = Unreadable(path);
    return std::nullopt;
  }
  return replay::ReadReplayFile(path, why);
}

// Reads at most `limit` bytes of a file or (for -) standard input; more is refused.
std::optional<std::string> ReadBounded(const std::string& path, std::size_t limit,
                                       const std::string& tooLong, std::string* why) {
  std::FILE* in = stdin;
  if (path == "-") {
    // Standard input is switched to binary so line ends reach the parser unchanged.
    file_io::BinaryStdin();
  } else {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec) ||
        (in = std::fopen(path.c_str(), "rb")) == nullptr) {
      *why = Unreadable(path);
      return std::nullopt;
    }
  }
  std::string text;
  char buffer[65536];
  std::size_t n = 0;
  // Reading goes on while the text is within the limit, so one chunk past it proves the input too
  // long: with a 16 MiB limit, exactly 16 MiB is kept and one byte more is refused.
  while (text.size() <= limit && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
    text.append(buffer, n);
  const bool failed = std::ferror(in) != 0;
  // Standard input is left open.
  if (in != stdin) std::fclose(in);
  if (failed) {
    *why = "cannot be read";
    return std::nullopt;
  }
  if (text.size() > limit) {
    *why = tooLong;
    return std::nullopt;
  }
  return text;
}

// Checks for the replay format's prefix at offset 0.
bool IsReplayBytes(const std::string& bytes) { return bytes.rfind("ZORVANRP", 0) == 0; }

// A replay from a file, standard input (-) or a link's text; a file that holds a link's
// text is taken as that link.
std::optional<std::string> FileOrLink(const std::string& arg, std::string* why) {
  std::error_code ec;
  std::optional<std::string> content;
  // An existing path wins over link text; only an argument that names no file is decoded as a link
  // itself.
  if (arg == "-") {
    content = ReadBounded("-", replay::kMaxFileBytes, "too large to be a replay", why);
    if (!content) return std::nullopt;
  } else if (std::filesystem::exists(arg, ec)) {
    content = ReplayFile(arg, why);
    if (!content) return std::nullopt;
  }
  if (content) {
    if (IsReplayBytes(*content)) return content;
    // A file holding a pasted link is decoded; when that gives no replay bytes either, the content
    // goes on unchanged.
    if (auto bytes = replay::LinkBytes(*content); bytes && IsReplayBytes(*bytes)) return bytes;
    return content;  // the reader says what it is not
  }
  std::string linkWhy;
  // linkWhy is dropped, because the message below covers both readings.
  if (auto bytes = replay::LinkBytes(arg, &linkWhy); bytes && IsReplayBytes(*bytes)) return bytes;
  *why = "no such file, nor the text of a replay's link";
  return std::nullopt;
}

// Writes an output through a temporary file beside it, put in place only when whole; an
// existing file is replaced only with `force`.
// Refuses at once an output that could not be written, before any work.
int CheckTarget(const std::string& out, bool force) {
  std::error_code ec;
  const std::filesystem::path target(out);
  const std::string name = target.filename().string();
  // A trailing slash, "." or ".." leaves no file name to write.
  if (name.empty() || name == "." || name == ".." || std::filesystem::is_directory(target, ec))
    return Fail(out, "is a folder, not a file to write", kRefused);
  // symlink_status looks at the link itself, so a dangling link also counts as an existing file.
  if (!force && std::filesystem::symlink_status(target, ec).type() !=
                    std::filesystem::file_type::not_found)
    return Fail(out, "exists already (--force replaces it)", kRefused);
  // Checked before any work so a long ride is not spent on an output that would be refused;
  // WriteTarget repeats the folder check when it writes.
  return kOk;
}

int WriteTarget(const std::string& out, const std::string& bytes, bool force) {
  const std::filesystem::path target(out);
  const std::string name = target.filename().string();
  std::string folder = target.parent_path().string();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  if (name.empty() || name == "." || name == ".." || std::filesystem::is_directory(target, ec))
    return Fail(out, "is a folder, not a file to write", kRefused);
  std::string why;
  if (!force) {
    // Without --force the file is created under its final name in one step, and PutNew reports
    // kExists if something is already there.
    switch (replay_io::PutNew(folder, name, bytes, &why)) {
      case replay_io::Put::kDone:
        return kOk;
      case replay_io::Put::kExists:
        return Fail(out, "exists already (--force replaces it)", kRefused);
      case replay_io::Put::kFailed:
        return Fail(out, why.empty() ? "cannot be written" : why, kRefused);
    }
  }
  // With --force the bytes go to a hidden temporary file beside the target, such as
  // ".run.zrp.12345.new", which then replaces the target, so readers never see a half-written
  // file.
  std::random_device random;
  for (int attempt = 0; attempt < 10; ++attempt) {
    const std::string temporary = "." + name + "." + std::to_string(random()) + ".new";
    switch (replay_io::PutNew(folder, temporary, bytes, &why)) {
      case replay_io::Put::kExists:
        // A name clash only draws a new number; ten clashes in a row give up.
        continue;
      case replay_io::Put::kFailed:
        return Fail(out, why.empty() ? "cannot be written" : why, kRefused);
      case replay_io::Put::kDone:
        if (file_io::PutInPlace(folder + "/" + temporary, out, &why)) return kOk;
        // The temporary file is removed when it cannot be put in place.
        std::filesystem::remove(folder + "/" + temporary, ec);
        return Fail(out, why, kRefused);
    }
  }
  return Fail(out, "cannot be written: no free temporary name beside it", kRefused);
}

int Verify(const std::vector<std::string>& files, bool json) {
  int status = kOk;
  std::string objects;
  for (const std::string& file : files) {
    std::string why;
    replay::Verdict verdict;
    // An unreadable file gets only the read's reason in its verdict and is reported in turn with
    // the others.
    if (const auto bytes = ReplayFile(file, &why)) {
      verdict = replay::Verify(*bytes);
    } else {
      verdict.why = why;
    }
    const int code = verdict.outcome == replay::Outcome::kAgrees      ? kOk
                     : verdict.outcome == replay::Outcome::kDisagrees ? kDisagrees
                                                                      : kRefused;
    if (code > status) status = code;
    if (json) {
      // With --json nothing goes to standard error; the objects are joined with commas and printed
      // as one array at the end.
      objects += (objects.empty() ? "" : ",") + tool::VerdictJson(file, verdict);
      continue;
    }
    if (verdict.outcome == replay::Outcome::kRefused) {
      Fail(file, verdict.why, code);
      continue;
    }
    const auto& r = *verdict.replay;
    // A negative replayed time means the race was not run, as for a daily race off its date's
    // engine.
    const bool ran = verdict.replayedTime >= 0;
    std::printf("%s: %s, time %d frames claimed, ", Shown(file).c_str(),
                verdict.outcome == replay::Outcome::kAgrees ? "agrees" : "DISAGREES",
                static_cast<int>(r.time));
    if (ran)
      std::printf("%d replayed", static_cast<int>(verdict.replayedTime));
    else
      std::printf("not run");
    if (verdict.outcome == replay::Outcome::kDisagrees) std::printf(": %s", verdict.why.c_str());
    std::printf("\n");
  }
  if (json) std::printf("[%s]\n", objects.c_str());
  return status;
}

int Show(const std::string& file, bool json) {
  std::string why;
  const auto bytes = ReplayFile(file, &why);
  if (!bytes) return Fail(file, why, kRefused);
  // The file is decoded, not just read, so a damaged file is refused instead of shown.
  const replay::Decoded decoded = replay::Decode(*bytes);
  if (!decoded.replay) return Fail(file, decoded.why, kRefused);
  if (json)
    std::printf("%s\n", tool::ShowJson(*decoded.replay).c_str());
  else
    std::fputs(replay::ShowText(*decoded.replay).c_str(), stdout);
  return kOk;
}

int Link(const std::string& file) {
  std::string why;
  const auto bytes = ReplayFile(file, &why);
  if (!bytes) return Fail(file, why, kRefused);
  const replay::Decoded decoded = replay::Decode(*bytes);
  if (!decoded.replay) return Fail(file, decoded.why, kRefused);
  // The link is made from the file's bytes unchanged; decoding only confirms that they are a
  // replay.
  std::printf("%s\n", replay::LinkText(*bytes).c_str());
  return kOk;
}

// "damaged: " once, whichever part found the damage.
std::string Damaged(const std::string& why) {
  // "bad length" becomes "damaged: bad length", while "damaged: x" stays as it is.
  return why.rfind("damaged", 0) == 0 ? why : "damaged: " + why;
}

int Unlink(const std::string& text, const std::string& out, bool force) {
  // The output is checked before the link is decoded, so a refused target costs no work.
  if (const int refused = CheckTarget(out, force)) return refused;
  std::string why;
  const auto bytes = replay::LinkBytes(text, &why);
  // Errors are labelled "link" instead of the text, which may be long.
  if (!bytes) return Fail("link", why, kRefused);
  const replay::Decoded decoded = replay::Decode(*bytes);
  if (!decoded.replay) return Fail("link", Damaged(decoded.why), kRefused);
  return WriteTarget(out, *bytes, force);
}

int Import(const std::string& arg, std::string folder) {
  std::string why;
  const auto bytes = FileOrLink(arg, &why);
  if (!bytes) return Fail(arg, why, kRefused);
  // Only a run that rides the way it claims is kept: a disagreement exits 1, and anything else
  // exits 3.
  const replay::Verdict verdict = replay::Verify(*bytes);
  if (verdict.outcome != replay::Outcome::kAgrees)
    return Fail(arg, verdict.why,
                verdict.outcome == replay::Outcome::kDisagrees ? kDisagrees : kRefused);
  if (folder.empty()) {
    const auto data = file_io::DataFolder(&why);
    if (!data) return Fail(arg, "no data folder: " + why + "; --to FOLDER names one", kRefused);
    folder = *data;
  }
  const std::string replays = folder + "/" + replay::kReplayFolder;
  std::error_code ec;
  // Errors are ignored here; MakeFolder reports any failure for the replays folder.
  std::filesystem::create_directories(folder, ec);
  if (!replay_io::MakeFolder(replays, &why)) return Fail(replays, why, kRefused);
  // The shared run before it stays until this one is whole in its place; of two imports at
  // once, the later one's is kept.
  const int written = WriteTarget(replays + "/shared.zrp", *bytes, true);
  if (written != kOk) return written;
  std::printf("%s/shared.zrp: time %d frames; the title's R and G take it until the next race\n",
              Shown(replays).c_str(), static_cast<int>(verdict.replay->time));
  return kOk;
}

int Make(const std::string& textFile, const std::string& out, bool force) {
  if (const int refused = CheckTarget(out, force)) return refused;
  std::string why;
  const auto text = ReadBounded(textFile, kMaxTextBytes,
                                "longer than 16 MiB: more than a replay's text can be", &why);
  if (!text) return Fail(textFile, why, kRefused);
  replay::Parsed parsed = replay::ParseText(*text);
  if (!parsed.run) return Fail(textFile, parsed.why, kRefused);
  replay::Replay& run = *parsed.run;
  // Without a ridden line the run is stamped with the current time; a given ridden line is kept
  // even when its time is 0.
  if (!parsed.ridden) run.riddenAt = static_cast<std::int64_t>(std::time(nullptr));
  if (run.gameVersion.empty()) run.gameVersion = ZORVAN_VERSION;
  if (run.platform.empty()) run.platform = ZORVAN_PLATFORM;
  // CompleteRun rides the race to fill in time, frames and checks, and a given time is compared
  // with the result afterwards.
  const auto complete = replay::CompleteRun(run, &why);
  if (!complete) return Fail(textFile, why, kRefused);
  if (parsed.time && *parsed.time != complete->time)
    return Fail(textFile,
                "time " + std::to_string(*parsed.time) + " is given; the race takes " +
                    std::to_string(complete->time),
                kRefused);
  return WriteTarget(out, replay::Encode(*complete), force);
}

int SubmitRun(const std::string& file, const std::string& url, const std::string& givenName,
              const std::string& dataFolder) {
  if (!tool::HttpAvailable())
    return Fail("submit", "not available in this build (no network under node)", kUsage);
  std::string why;
  const auto board = http::ParseAddress(url, &why);
  if (!board) return Fail(url, why, kUsage);
  const auto bytes = FileOrLink(file, &why);
  if (!bytes) return Fail(file, why, kRefused);
  const replay::Decoded decoded = replay::Decode(*bytes);
  if (!decoded.replay) return Fail(file, decoded.why, kRefused);
  // A --to folder is used as given; otherwise the player's data folder is looked up.
  const auto folder = dataFolder.empty() ? file_io::DataFolder(&why) : dataFolder;
  if (!folder)
    return Fail("submit", "no data folder: " + why + "; --to FOLDER names one", kRefused);
  std::error_code ec;
  // Errors are ignored here; a folder that could not be made shows up when the key is written.
  std::filesystem::create_directories(*folder, ec);
  const auto name = tool::PlayerName(*folder, givenName, &why);
  if (!name) return Fail("submit", why, kUsage);
  const auto key = tool::PlayerKey(*folder, &why);
  if (!key) return Fail("submit", why, kRefused);
  const tool::Submitted sent = tool::Submit(*board, *name, *key, replay::LinkText(*bytes));
  if (sent.accepted) {
    // Only a name given on the command line is stored, and only once the board has taken it.
    if (!givenName.empty()) tool::KeepName(*folder, *name);
    std::printf("%s\n", sent.line.c_str());
    return kOk;
  }
  // A board that is busy or cannot store runs now has refused nothing.
  const bool busy = sent.status == 0 || sent.status == 429 || sent.status >= 500;
  // A busy or unreachable board exits 4 and is reported against the address, and a refusal exits 1
  // against the run; a status of 0 also covers replies that were not a board's.
  return Fail(busy ? url : file, sent.line, busy ? kNoBoard : kDisagrees);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"zorvan-replay: checks, shows, makes and shares Zorvan's race replays.",
               "zorvan-replay"};
  app.footer(kExitStatus);
  app.get_formatter()->label("Usage", "usage");
  // On Windows too, /path is a file, never an option.
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  // Empty names turn off the --help-all flag.
  app.set_help_all_flag("", "");

  bool json = false, force = false;
  std::vector<std::string> files;
  std::string file, text, out, to, board, name;

  // Each command: a line for the list, then what its own --help adds.
  const auto command = [&](const char* name, const char* line, const char* more) {
    CLI::App* sub = app.add_subcommand(name, line);
    // Each command's help ends with its own notes, a blank line, then the exit statuses.
    sub->footer(std::string(more) + (*more ? "\n\n" : "") + kExitStatus);
    return sub;
  };
  const auto positional = [](CLI::App* sub, const char* name, auto& value, const char* what) {
    // An empty type_name keeps a placeholder out of the usage line, and every positional argument
    // is required.
    return sub->add_option(name, value, what)->type_name("")->required();
  };

  CLI::App* verify = command("verify", "ride each file's race again and compare it with its file", "");
  verify->add_flag("--json", json, "print the verdicts as a JSON array");
  positional(verify, "FILE", files, "replay files");

  CLI::App* show = command(
      "show", "print the header as `name value` lines, then the keys",
      "Keys are `COUNT KEYS` lines: the keys held for COUNT frames, L, R and S in that\n"
      "order, or - for none.");
  show->add_flag("--json", json, "print the same fields as one JSON object");
  positional(show, "FILE", file, "a replay file");

  const char* targetRule =
      "FILE is written beside itself under a temporary name and put in place only when\n"
      "whole; an existing FILE is left as it is and refused unless --force is given.";
  CLI::App* make = command(
      "make", "build a replay from show's text",
      "Only the seed and skip lines and the key lines are needed (a daily race's date gives\n"
      "the seed and skip); the time, frames and checks come from riding the race, and where\n"
      "the text gives them they must agree with it. Keys that end before the race is left,\n"
      "or go on past it, are refused with the frame.\n"
      "FILE is written beside itself under a temporary name and put in place only when\n"
      "whole; an existing FILE is left as it is and refused unless --force is given.");
  positional(make, "TEXT", text, "the text's file, or - for standard input (at most 16 MiB)");
  make->add_option("-o", out, "the replay to write")->type_name("FILE")->required();
  make->add_flag("--force", force, "replace an existing FILE");

  CLI::App* link = command("link", "print the replay as text for a web address (#run=TEXT)", "");
  positional(link, "FILE", file, "a replay file");

  CLI::App* unlink = command("unlink", "write a link back as a replay, byte for byte", targetRule);
  positional(unlink, "TEXT", text, "the link's text, or an address holding it, as pasted");
  unlink->add_option("-o", out, "the replay to write")->type_name("FILE")->required();
  unlink->add_flag("--force", force, "replace an existing FILE");

  CLI::App* import = command(
      "import", "ride a shared run again and keep it for the title's R and G",
      "The run is kept as replays/shared.zrp in the data folder, where the title's R and G\n"
      "take it until the player's next race. The shared run before it stays until the new\n"
      "one is whole in its place; of two imports at once, the later one's is kept.");
  positional(import, "RUN", file,
             "a replay file, a file holding a link, a link's text, or - for standard input");
  import->add_option("--to", to, "the game's data folder (default: the player's)")
      ->type_name("FOLDER");

  CLI::App* submit = command(
      "submit", "send a run to a board, which rides it again and ranks it",
      "Prints the board, the rank and the time. The player's key, 32 random bytes, is made\n"
      "on first use and kept in the data folder as player.key, readable by the player\n"
      "alone. Without --name, the game's own name is sent (name in settings.ini), else the\n"
      "one remembered in player.name beside the key, where a name the board took is kept.\n"
      "A board's refusal (exit 1) or its being busy (exit 4) is its own line.");
  positional(submit, "FILE", file, "a replay file (or a link's text)");
  submit->add_option("--board", board, "the board's address, http[s]://HOST[:PORT][/PATH]")
      ->type_name("URL")
      ->required();
  submit->add_option("--name", name, "the player's name, remembered once the board takes it")
      ->type_name("NAME");
  submit->add_option("--to", to, "the data folder of the key and the name (default: the player's)")
      ->type_name("FOLDER");

  // Listed so that help appears among the commands; a bare "help" is answered before parsing.
  app.add_subcommand("help", "this text");
  // Before parsing: a parsed command's help would be that command's.
  if (argc == 2 && std::strcmp(argv[1], "help") == 0) {
    std::fputs(app.help().c_str(), stdout);
    return kOk;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // --help after a command tells that command; before one, all of them.
    const auto chosen = app.get_subcommands();
    std::fputs((chosen.empty() ? app.help() : chosen.front()->help("zorvan-replay")).c_str(), stdout);
    return kOk;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "zorvan-replay: %s\n(zorvan-replay help tells the commands)\n", e.what());
    return kUsage;
  }

  // require_subcommand(1) makes a successful parse choose one command; help has no branch here and
  // ends with kUsage.
  if (verify->parsed()) return Verify(files, json);
  if (show->parsed()) return Show(file, json);
  if (make->parsed()) return Make(text, out, force);
  if (link->parsed()) return Link(file);
  if (unlink->parsed()) return Unlink(text, out, force);
  if (import->parsed()) return Import(file, to);
  if (submit->parsed()) return SubmitRun(file, board, name, to);
  return kUsage;
}
