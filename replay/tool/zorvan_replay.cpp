// zorvan-replay: checks, shows and makes Zorvan's race replays, with no window and no sound.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "replay/link.h"
#include "replay/replay.h"
#include "platform/system.h"
#include "replay/run.h"
#include "replay/store.h"
#include "replay/text.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// The Windows command prompt leaves wildcards to the program: replays\*.zrp is expanded here.
extern "C" int _dowildcard = -1;
#endif

namespace {

// Exit codes, as --help tells them.
constexpr int kOk = 0;
constexpr int kDisagrees = 1;
constexpr int kUsage = 2;
constexpr int kRefused = 3;

constexpr const char* kHelp =
    "usage: zorvan-replay COMMAND [--json] ARGS\n"
    "\n"
    "  verify [--json] FILE...   re-run each race headless and compare it with its file\n"
    "  show [--json] FILE        print the header as `name value` lines, then the keys as\n"
    "                            `COUNT KEYS` lines (L, R, S held, or - for none)\n"
    "  make TEXT -o FILE         build a replay from show's text (TEXT a file, or - for\n"
    "                            standard input): seed, skip and the key lines are needed;\n"
    "                            the time, frames and checks come from running the race\n"
    "  link FILE                 print the replay as text for a web address (#run=TEXT)\n"
    "  unlink TEXT -o FILE       write that text (or an address holding it) back as a file\n"
    "  import FILE-or-TEXT [--to FOLDER]\n"
    "                            add a shared run to the game's replays folder (FOLDER, else\n"
    "                            the player's data folder), where the title's R and G take\n"
    "                            it until the next race\n"
    "  help                      this text\n"
    "\n"
    "exit status: 0 every file agrees (or the command did what it says), 1 a replay's\n"
    "race goes another way than its file claims, 2 a usage error, 3 a file that cannot be\n"
    "read as a replay (empty, cut short, damaged, foreign, of another version).\n";

int Usage(const char* why) {
  std::fprintf(stderr, "zorvan-replay: %s\n(zorvan-replay help tells the commands)\n", why);
  return kUsage;
}

int Fail(const std::string& file, const std::string& why, int code) {
  std::fprintf(stderr, "zorvan-replay: %s: %s\n", file.c_str(), why.c_str());
  return code;
}

int Verify(const std::vector<std::string>& files, bool json) {
  int status = kOk;
  if (json) std::printf("[");
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string why;
    replay::Verdict verdict;
    if (const auto bytes = replay::ReadReplayFile(files[i], &why)) {
      verdict = replay::Verify(*bytes);
    } else {
      verdict.why = why;
    }
    const int code = verdict.outcome == replay::Outcome::kAgrees      ? kOk
                     : verdict.outcome == replay::Outcome::kDisagrees ? kDisagrees
                                                                      : kRefused;
    if (code > status) status = code;
    if (json) {
      std::printf("%s%s", i ? "," : "", replay::VerdictJson(files[i], verdict).c_str());
      continue;
    }
    if (verdict.outcome == replay::Outcome::kRefused) {
      Fail(files[i], verdict.why, code);
      continue;
    }
    const auto& r = *verdict.replay;
    std::printf("%s: %s, time %d frames claimed, %d replayed", files[i].c_str(),
                verdict.outcome == replay::Outcome::kAgrees ? "agrees" : "DISAGREES",
                static_cast<int>(r.time), static_cast<int>(verdict.replayedTime));
    if (verdict.outcome == replay::Outcome::kDisagrees) std::printf(": %s", verdict.why.c_str());
    std::printf("\n");
  }
  if (json) std::printf("]\n");
  return status;
}

int Show(const std::string& file, bool json) {
  std::string why;
  const auto bytes = replay::ReadReplayFile(file, &why);
  if (!bytes) return Fail(file, why, kRefused);
  const replay::Decoded decoded = replay::Decode(*bytes);
  if (!decoded.replay) return Fail(file, decoded.why, kRefused);
  if (json)
    std::printf("%s\n", replay::ShowJson(*decoded.replay).c_str());
  else
    std::fputs(replay::ShowText(*decoded.replay).c_str(), stdout);
  return kOk;
}

// Reads a file, or takes a link's text when no such file is there.
std::optional<std::string> FileOrLink(const std::string& arg, std::string* why) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(arg, ec)) return replay::ReadReplayFile(arg, why);
  if (auto bytes = replay::LinkBytes(arg)) return bytes;
  *why = "neither a file nor a link's text";
  return std::nullopt;
}

int Link(const std::string& file) {
  std::string why;
  const auto bytes = replay::ReadReplayFile(file, &why);
  if (!bytes) return Fail(file, why, kRefused);
  const replay::Decoded decoded = replay::Decode(*bytes);
  if (!decoded.replay) return Fail(file, decoded.why, kRefused);
  std::printf("%s\n", replay::LinkText(*bytes).c_str());
  return kOk;
}

int Unlink(const std::string& text, const std::string& out) {
  const auto bytes = replay::LinkBytes(text);
  if (!bytes) return Fail("link", "damaged: not the text of a replay's link", kRefused);
  const replay::Decoded decoded = replay::Decode(*bytes);
  if (!decoded.replay) return Fail("link", "damaged: " + decoded.why, kRefused);
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  if (!file.write(bytes->data(), static_cast<std::streamsize>(bytes->size())) || !file.flush()) {
    file.close();
    std::remove(out.c_str());
    return Fail(out, "cannot be written", kRefused);
  }
  return kOk;
}

// Where the game keeps time.txt: as its launcher has it on Linux, beside the game on Windows.
std::string DataFolder() {
#ifdef _WIN32
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n == MAX_PATH) return ".";
  return std::filesystem::path(path).parent_path().string();
#else
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] != '\0') return std::string(data) + "/zorvan";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/.local/share/zorvan";
#endif
}

int Import(const std::string& arg, std::string folder) {
  std::string why;
  const auto bytes = FileOrLink(arg, &why);
  if (!bytes) return Fail(arg, why, kRefused);
  const replay::Verdict verdict = replay::Verify(*bytes);
  if (verdict.outcome != replay::Outcome::kAgrees)
    return Fail(arg, verdict.why,
                verdict.outcome == replay::Outcome::kDisagrees ? kDisagrees : kRefused);
  if (folder.empty()) folder = DataFolder();
  const std::string replays = folder + "/" + replay::kReplayFolder;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!replay_io::MakeFolder(replays, &why)) return Fail(replays, why, kRefused);
  std::filesystem::remove(replays + "/shared.zrp", ec);  // the one shared run, replaced
  if (replay_io::PutNew(replays, "shared.zrp", *bytes, &why) != replay_io::Put::kDone)
    return Fail(replays + "/shared.zrp", why.empty() ? "cannot be written" : why, kRefused);
  std::printf("%s/shared.zrp: time %d frames; the title's R and G take it until the next race\n",
              replays.c_str(), static_cast<int>(verdict.replay->time));
  return kOk;
}

int Make(const std::string& textFile, const std::string& out) {
  std::string text;
  if (textFile == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), {});
  } else {
    std::ifstream in(textFile, std::ios::binary);
    if (!in) return Fail(textFile, "cannot be opened", kRefused);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  replay::Parsed parsed = replay::ParseText(text);
  if (!parsed.run) return Fail(textFile, parsed.why, kRefused);
  replay::Replay& run = *parsed.run;
  if (run.riddenAt == 0) run.riddenAt = static_cast<std::int64_t>(std::time(nullptr));
  if (run.gameVersion.empty()) run.gameVersion = ZORVAN_VERSION;
  if (run.platform.empty()) run.platform = ZORVAN_PLATFORM;
  std::string why;
  const auto complete = replay::CompleteRun(run, &why);
  if (!complete) return Fail(textFile, why, kRefused);
  const std::string bytes = replay::Encode(*complete);
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  if (!file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !file.flush()) {
    file.close();
    std::remove(out.c_str());
    return Fail(out, "cannot be written", kRefused);
  }
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("a command is needed");
  const std::string command = args[0];
  args.erase(args.begin());
  if (command == "help" || command == "--help" || command == "-h") {
    std::fputs(kHelp, stdout);
    return kOk;
  }
  bool json = false;
  std::vector<std::string> operands;
  std::string out, to;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") {
      json = true;
    } else if (args[i] == "-o" && i + 1 < args.size()) {
      out = args[++i];
    } else if (args[i] == "--to" && i + 1 < args.size()) {
      to = args[++i];
    } else if (args[i] == "--help") {
      std::fputs(kHelp, stdout);
      return kOk;
    } else if (args[i].size() > 1 && args[i][0] == '-' && args[i] != "-") {
      return Usage(("unknown option " + args[i]).c_str());
    } else {
      operands.push_back(args[i]);
    }
  }
  if (command == "verify") {
    if (operands.empty() || !out.empty()) return Usage("verify takes one or more files");
    return Verify(operands, json);
  }
  if (command == "show") {
    if (operands.size() != 1 || !out.empty()) return Usage("show takes one file");
    return Show(operands[0], json);
  }
  if (command == "make") {
    if (operands.size() != 1 || out.empty() || json) return Usage("make takes TEXT -o FILE");
    return Make(operands[0], out);
  }
  if (command == "link") {
    if (operands.size() != 1 || !out.empty() || json) return Usage("link takes one file");
    return Link(operands[0]);
  }
  if (command == "unlink") {
    if (operands.size() != 1 || out.empty() || json) return Usage("unlink takes TEXT -o FILE");
    return Unlink(operands[0], out);
  }
  if (command == "import") {
    if (operands.size() != 1 || !out.empty() || json) return Usage("import takes one file or text");
    return Import(operands[0], to);
  }
  return Usage(("unknown command " + command).c_str());
}
