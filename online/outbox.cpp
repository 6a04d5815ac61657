/*
 * Keeps the runs waiting for the board as .zrp files in kFolder, and a run the board refused as a
 * .refused file of the same stem holding the board's line. Listings are sorted by name, so Waiting
 * hands the runs out in name order. Refused writes the marker before removing the run. Waiting
 * finishes off any run left beside a marker, and TakeRefusedLines reads and deletes each marker
 * once.
 */
#include "online/outbox.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/system.h"
#include "replay/store.h"

namespace online::outbox {

namespace {

constexpr const char* kRunSuffix = ".zrp";
constexpr const char* kRefusedSuffix = ".refused";

std::vector<std::string> Named(const char* suffix) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(kFolder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Names starting with a dot are skipped even when they carry the suffix.
    if (it->path().extension() == suffix && name[0] != '.') names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string PathOf(const std::string& name) { return std::string(kFolder) + "/" + name; }

std::string Stem(const std::string& name) { return name.substr(0, name.rfind('.')); }

}  // namespace

bool Add(const std::string& stem, const std::string& bytes, std::string* added, std::string* why) {
  if (!replay_io::MakeFolder(kFolder, why)) return false;
  // A taken name moves on to stem-2, stem-3 and so on up to stem-100; kExists from PutNew means an
  // existing run is never overwritten.
  for (int n = 1; n <= 100; ++n) {
    const std::string name = stem + (n == 1 ? "" : "-" + std::to_string(n)) + kRunSuffix;
    switch (replay_io::PutNew(kFolder, name, bytes, why)) {
      case replay_io::Put::kDone: *added = name; return true;
      case replay_io::Put::kExists: continue;
      case replay_io::Put::kFailed: return false;
    }
  }
  *why = "a hundred waiting runs of the same name are there already";
  return false;
}

std::vector<std::string> Waiting() {
  std::vector<std::string> waiting;
  const std::vector<std::string> refused = Named(kRefusedSuffix);
  for (const std::string& name : Named(kRunSuffix)) {
    // Refused, and killed before the run itself was removed.
    if (std::binary_search(refused.begin(), refused.end(), Stem(name) + kRefusedSuffix)) {
      Sent(name);
      continue;
    }
    waiting.push_back(name);
  }
  return waiting;
}

std::optional<std::string> Bytes(const std::string& name) {
  std::string why;
  return replay::ReadReplayFile(PathOf(name), &why);
}

void Sent(const std::string& name) {
  std::error_code ec;
  std::filesystem::remove(PathOf(name), ec);
}

void Refused(const std::string& name, const std::string& line) {
  std::string why;
  // Writing the marker first means a stop between the two steps leaves the marker for Waiting to
  // act on, so the refused run is not sent again.
  replay_io::PutNew(kFolder, Stem(name) + kRefusedSuffix, line, &why);
  Sent(name);
}

std::vector<std::string> TakeRefusedLines() {
  std::vector<std::string> lines;
  for (const std::string& name : Named(kRefusedSuffix)) {
    std::string line;
    {
      std::ifstream in(PathOf(name), std::ios::binary);
      std::getline(in, line);
    }  // closed before the remove: Windows keeps an open file
    // Only the first line is kept, cut to 200 bytes.
    if (line.size() > 200) line.resize(200);
    lines.push_back(line);
    std::error_code ec;
    std::filesystem::remove(PathOf(name), ec);
  }
  return lines;
}

}  // namespace online::outbox
