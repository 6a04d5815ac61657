// Reads the score format of assets/music/ (described in assets/music/README.md).
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "sound.h"

namespace zsound {
namespace {

// Splits on any whitespace. A blank line gives an empty vector, which callers skip.
std::vector<std::string> Split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// Carries the file name and the current line so that any parse helper can throw a ScoreError
// reading "file:line: message". The parsers call SetLine before handling each line.
class Reader {
 public:
  Reader(std::string fileName) : file_(std::move(fileName)) {}
  // Being noreturn lets helpers such as ParseWave end on Fail without a return statement.
  [[noreturn]] void Fail(const std::string& what) const {
    throw ScoreError(file_ + ":" + std::to_string(line_) + ": " + what);
  }
  void SetLine(int n) { line_ = n; }

  // strtod must consume the whole string, so "1.5x" fails. An empty string is checked separately,
  // because strtod leaves end pointing at its terminating '\0'.
  double Number(const std::string& s) const {
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0') Fail("not a number: " + s);
    return v;
  }
  // Rejects fractions such as "2.5" by comparing the value with its truncation.
  int Integer(const std::string& s) const {
    double v = Number(s);
    if (v != static_cast<int>(v)) Fail("not a whole number: " + s);
    return static_cast<int>(v);
  }

 private:
  std::string file_;
  int line_ = 0;
};

// "c#5", "eb4", "a3" to a MIDI key (c4 = 60).
int ParsePitch(const std::string& s, const Reader& r) {
  // The semitone above c for each letter, indexed from 'a'.
  static const int base[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
  if (s.empty() || s[0] < 'a' || s[0] > 'g') r.Fail("not a note: " + s);
  int key = base[s[0] - 'a'];
  std::size_t i = 1;
  while (i < s.size() && (s[i] == '#' || s[i] == 'b')) key += s[i++] == '#' ? 1 : -1;
  if (i >= s.size()) r.Fail("note without an octave: " + s);
  int octave = r.Integer(s.substr(i));
  // For example, c4 gives 0 + 12·5 = 60, a3 gives 57, eb4 gives 63 and c#5 gives 73.
  return key + 12 * (octave + 1);
}

int ParseDrum(const std::string& s, const Reader& r) {
  static const std::map<std::string, DrumKind> names = {
      {"k", DrumKind::Kick},    {"s", DrumKind::Snare},   {"h", DrumKind::Hat},
      {"o", DrumKind::OpenHat}, {"c", DrumKind::Crash},   {"lt", DrumKind::LowTom},
      {"mt", DrumKind::MidTom}, {"ht", DrumKind::HighTom}, {"x", DrumKind::Clap}};
  auto it = names.find(s);
  if (it == names.end()) r.Fail("not a drum: " + s);
  return static_cast<int>(it->second);
}

// Double settings are set through a table of member pointers. transpose is the one integer field,
// so it is handled first and truncated toward zero.
void SetParam(Instrument* in, const std::string& key, double v, const Reader& r) {
  static const std::map<std::string, double Instrument::*> fields = {
      {"duty", &Instrument::duty},       {"pwm", &Instrument::pwm},
      {"a", &Instrument::attack},        {"d", &Instrument::decay},
      {"s", &Instrument::sustain},       {"r", &Instrument::release},
      {"gate", &Instrument::gate},       {"vol", &Instrument::volume},
      {"pan", &Instrument::pan},         {"cut", &Instrument::cutoff},
      {"env", &Instrument::envCutoff},   {"res", &Instrument::resonance},
      {"vib", &Instrument::vibratoRate}, {"vibdepth", &Instrument::vibratoDepth},
      {"vibdelay", &Instrument::vibratoDelay}, {"detune", &Instrument::detune},
      {"chorus", &Instrument::chorus},   {"echo", &Instrument::echo},
      {"reverb", &Instrument::reverb}};
  if (key == "transpose") {
    in->transpose = static_cast<int>(v);
    return;
  }
  auto it = fields.find(key);
  if (it == fields.end()) r.Fail("unknown instrument setting: " + key);
  in->*(it->second) = v;
}

Wave ParseWave(const std::string& s, const Reader& r) {
  if (s == "pulse") return Wave::Pulse;
  if (s == "saw") return Wave::Saw;
  if (s == "triangle") return Wave::Triangle;
  if (s == "sine") return Wave::Sine;
  if (s == "drums") return Wave::Drums;
  r.Fail("unknown wave: " + s);
}

// Appends one line of note tokens to a track.
void ParseNotes(const std::vector<std::string>& words, std::size_t from, bool drums, Track* t,
                int* lastLength, const Reader& r) {
  // t->length is the track's step cursor, and every rest, tie and note advances it. A bar line
  // only checks that the cursor lies on a multiple of 16 steps.
  for (std::size_t w = from; w < words.size(); ++w) {
    std::string tok = words[w];
    if (tok == "|") {
      if (t->length % 16 != 0)
        r.Fail("bar line at step " + std::to_string(t->length) + ", not on a bar");
      continue;
    }
    // Lengths are sticky. A token without ":n" reuses the previous one, which starts at 4 for each
    // instrument in each section.
    int length = *lastLength;
    if (auto colon = tok.find(':'); colon != std::string::npos) {
      length = r.Integer(tok.substr(colon + 1));
      if (length <= 0) r.Fail("length must be positive: " + words[w]);
      tok = tok.substr(0, colon);
    }
    // An accent (!) or a ghost (?) anywhere in the token marks the whole event.
    double velocity = 0.8;
    // Every '!' and '?' is removed, and the last one wins, so "c4!?" gets velocity 0.5.
    for (std::size_t p; (p = tok.find_first_of("!?")) != std::string::npos; tok.erase(p, 1))
      velocity = tok[p] == '!' ? 1.0 : 0.5;
    *lastLength = length;
    if (tok == "r") {
      t->length += length;
      continue;
    }
    if (tok == "~") {
      // A tie extends the previous note only if that note ends exactly at the cursor. A tie after
      // a rest therefore fails.
      if (t->notes.empty() || t->notes.back().step + t->notes.back().length != t->length)
        r.Fail("tie without a note just before it");
      t->notes.back().length += length;
      t->length += length;
      continue;
    }
    NoteEvent ev;
    ev.step = t->length;
    ev.length = length;
    ev.velocity = velocity;
    std::size_t start = 0;
    // A chord such as "c4+e4+g4" or "k+h" becomes one event with several keys. An empty part, as
    // from a trailing '+', reaches the pitch or drum parser and fails there.
    while (start <= tok.size()) {
      std::size_t plus = tok.find('+', start);
      std::string part = tok.substr(start, plus == std::string::npos ? std::string::npos
                                                                     : plus - start);
      ev.keys.push_back(drums ? ParseDrum(part, r) : ParsePitch(part, r));
      if (plus == std::string::npos) break;
      start = plus + 1;
    }
    t->notes.push_back(ev);
    t->length += length;
  }
}

}  // namespace

// Header lines set score-wide values, and inst lines define instruments. A section line opens a
// section, and "NAME:" lines append notes to that instrument's track in the open section. Once all
// lines are read, tracks are repeated to fill their sections and the song line is checked.
Score ParseScore(const std::string& text, const std::string& fileName) {
  Reader r(fileName);
  Score score;
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  // Reset right after each push_back, because the push can move the vector's earlier elements.
  // Only the newest section is ever written.
  Section* section = nullptr;
  std::map<std::string, int> lastLength;  // per instrument within a section
  while (std::getline(in, raw)) {
    r.SetLine(++lineNo);
    // '#' starts a comment only at the line's start or after whitespace. For example, "lead: c#4 #
    // tune" is cut at " #" and keeps c#4.
    if (auto hash = raw.find('#'); hash != std::string::npos) {
      // '#' starts a comment unless it is a sharp inside a note name.
      std::size_t i = hash;
      while (i != std::string::npos) {
        if (i == 0 || std::isspace(static_cast<unsigned char>(raw[i - 1]))) {
          raw.erase(i);
          break;
        }
        i = raw.find('#', i + 1);
      }
    }
    auto words = Split(raw);
    if (words.empty()) continue;
    const std::string& head = words[0];
    auto need = [&](std::size_t n) {
      if (words.size() != n) r.Fail(head + " takes " + std::to_string(n - 1) + " value(s)");
    };
    if (head == "tempo") {
      need(2);
      score.tempo = r.Number(words[1]);
      if (score.tempo < 30 || score.tempo > 300) r.Fail("tempo out of range");
    } else if (head == "loop") {
      need(2);
      // Any value other than "yes" turns looping off.
      score.loop = words[1] == "yes";
    } else if (head == "level") {
      need(2);
      score.levelDb = r.Number(words[1]);
    } else if (head == "peak") {
      need(2);
      score.peakDb = r.Number(words[1]);
    } else if (head == "tail") {
      need(2);
      score.tail = r.Number(words[1]);
    } else if (head == "echo") {
      need(3);
      score.echoSteps = r.Integer(words[1]);
      score.echoFeedback = r.Number(words[2]);
    } else if (head == "room") {
      need(3);
      // Out-of-range room values are clamped silently rather than rejected.
      score.roomSize = std::clamp(r.Number(words[1]), 0.0, 1.0);
      score.roomDamp = std::clamp(r.Number(words[2]), 0.0, 1.0);
    } else if (head == "inst") {
      if (words.size() < 3) r.Fail("inst NAME WAVE [key=value ...]");
      Instrument inst;
      inst.name = words[1];
      inst.wave = ParseWave(words[2], r);
      for (std::size_t i = 3; i < words.size(); ++i) {
        auto eq = words[i].find('=');
        if (eq == std::string::npos) r.Fail("expected key=value: " + words[i]);
        SetParam(&inst, words[i].substr(0, eq), r.Number(words[i].substr(eq + 1)), r);
      }
      for (const auto& other : score.instruments)
        if (other.name == inst.name) r.Fail("instrument defined twice: " + inst.name);
      score.instruments.push_back(inst);
    } else if (head == "section") {
      need(2);
      for (const auto& s : score.sections)
        if (s.name == words[1]) r.Fail("section defined twice: " + words[1]);
      score.sections.push_back(Section{words[1], {}, 0});
      section = &score.sections.back();
      lastLength.clear();
    } else if (head == "song") {
      // A later song line replaces an earlier one. An empty list is caught after parsing.
      score.song.assign(words.begin() + 1, words.end());
    } else if (head.back() == ':') {
      if (!section) r.Fail("notes outside a section");
      std::string name = head.substr(0, head.size() - 1);
      auto inst = std::find_if(score.instruments.begin(), score.instruments.end(),
                               [&](const Instrument& i) { return i.name == name; });
      // An instrument must be defined by an inst line before its notes appear.
      if (inst == score.instruments.end()) r.Fail("unknown instrument: " + name);
      auto track = std::find_if(section->tracks.begin(), section->tracks.end(),
                                [&](const Track& t) { return t.instrument == name; });
      if (track == section->tracks.end()) {
        section->tracks.push_back(Track{name, 0, {}});
        // Points the iterator at the track just added, which is the last element.
        track = section->tracks.end() - 1;
        lastLength[name] = 4;
      }
      ParseNotes(words, 1, inst->wave == Wave::Drums, &*track, &lastLength[name], r);
    } else {
      r.Fail("unknown line: " + head);
    }
  }
  // Errors from the checks below report the file's last line.
  r.SetLine(lineNo);
  // A short track repeats to fill its section: a one-bar beat under an eight-bar tune.
  for (auto& s : score.sections) {
    for (const auto& t : s.tracks) s.length = std::max(s.length, t.length);
    if (s.length == 0) r.Fail("section " + s.name + " is empty");
    for (auto& t : s.tracks) {
      // For example, a 16-step beat under a 128-step tune repeats 8 times, while a 24-step track
      // under 64 steps fails.
      if (t.length == 0 || s.length % t.length != 0)
        r.Fail("in section " + s.name + ", track " + t.instrument + " (" +
               std::to_string(t.length) + " steps) does not divide the section (" +
               std::to_string(s.length) + " steps)");
      // The notes are copied first because appending to t.notes while iterating over it would
      // invalidate the loop.
      std::vector<NoteEvent> once = t.notes;
      // rep starts at 1 because the original notes already occupy the first turn.
      for (int rep = 1; rep < s.length / t.length; ++rep)
        for (auto ev : once) {
          ev.step += rep * t.length;
          t.notes.push_back(ev);
        }
      t.length = s.length;
    }
  }
  if (score.song.empty()) r.Fail("no song line");
  for (const auto& name : score.song)
    if (std::none_of(score.sections.begin(), score.sections.end(),
                     [&](const Section& s) { return s.name == name; }))
      r.Fail("song names an unknown section: " + name);
  return score;
}

// Returns false at the first non-blank line if it is not "effect", which tells main to parse a
// score instead. Otherwise it reads one key and value per line into pass, leaving keys that are
// not given at whatever pass already holds.
bool ParseEffect(const std::string& text, const std::string& fileName, PassBy* pass) {
  Reader r(fileName);
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  bool isEffect = false;
  while (std::getline(in, raw)) {
    r.SetLine(++lineNo);
    // Effect files have no note names, so any '#' starts a comment.
    if (auto hash = raw.find('#'); hash != std::string::npos) raw.erase(hash);
    auto words = Split(raw);
    if (words.empty()) continue;
    if (!isEffect) {
      if (words[0] != "effect") return false;
      if (words.size() != 2 || words[1] != "passby") r.Fail("known effects: passby");
      isEffect = true;
      continue;
    }
    const std::string& key = words[0];
    if (words.size() < 2) r.Fail(key + " needs a value");
    // harmonics takes one or more numbers, which replace the whole list.
    if (key == "harmonics") {
      pass->harmonics.clear();
      for (std::size_t i = 1; i < words.size(); ++i) pass->harmonics.push_back(r.Number(words[i]));
      continue;
    }
    if (words.size() != 2) r.Fail(key + " takes one value");
    // The value is parsed before the key is looked up, so a bad number is reported even for an
    // unknown key.
    double v = r.Number(words[1]);
    static const std::map<std::string, double PassBy::*> fields = {
        {"duration", &PassBy::duration}, {"closest", &PassBy::closest},
        {"speed", &PassBy::speed},       {"distance", &PassBy::distance},
        {"rpm", &PassBy::rpm},           {"rasp", &PassBy::rasp},
        {"drive", &PassBy::drive},
        {"noise", &PassBy::noise},       {"fadein", &PassBy::fadeIn},
        {"fadeout", &PassBy::fadeOut},   {"peak", &PassBy::peakDb}};
    if (key == "cylinders") {
      pass->cylinders = r.Integer(words[1]);
    } else if (auto it = fields.find(key); it != fields.end()) {
      pass->*(it->second) = v;
    } else {
      r.Fail("unknown effect setting: " + key);
    }
  }
  // The checks run after all lines are read. The cap of 300 keeps the speed below the 343 m/s the
  // renderer uses as the speed of sound.
  if (pass->speed <= 0 || pass->speed >= 300 || pass->distance <= 0 || pass->duration <= 0)
    r.Fail("speed, distance and duration must be positive (speed under the speed of sound)");
  return isEffect;
}

}  // namespace zsound
