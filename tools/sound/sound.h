// Zorvan's sound tool: a small synthesizer that renders the game's tunes and effects from
// text files in assets/music/ into 44.1 kHz 16-bit stereo WAV.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace zsound {

constexpr int kRate = 44100;

struct Stereo {
  std::vector<double> left;
  std::vector<double> right;
  explicit Stereo(std::size_t n = 0) : left(n, 0.0), right(n, 0.0) {}
  std::size_t size() const { return left.size(); }
};

// Errors carry the file position so a typo in a score is found at once.
struct ScoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class Wave { Pulse, Saw, Triangle, Sine, Drums };

struct Instrument {
  std::string name;
  Wave wave = Wave::Pulse;
  double duty = 0.5;       // pulse width, 0..1
  double pwm = 0.0;        // pulse-width sweep rate in Hz (0: fixed)
  double attack = 0.005, decay = 0.1, sustain = 0.7, release = 0.1;  // seconds / level
  double gate = 0.9;       // share of the written length held before release
  double volume = 0.3;
  double pan = 0.0;        // -1 left .. 1 right
  double cutoff = 8000.0;  // low-pass, Hz
  double envCutoff = 0.0;  // extra cutoff at the note's start, falling over `decay`
  double resonance = 0.1;  // 0..0.95
  double vibratoRate = 0.0, vibratoDepth = 0.0, vibratoDelay = 0.25;  // Hz, semitones, s
  double detune = 0.0;     // cents of a second oscillator for width; 0 turns it off
  double chorus = 0.0;     // wet level of the stereo chorus
  double echo = 0.0;       // send to the tempo echo
  double reverb = 0.0;     // send to the room
  int transpose = 0;       // semitones
};

struct NoteEvent {
  int step = 0;            // start in sixteenths
  int length = 1;          // sixteenths
  std::vector<int> keys;   // MIDI keys; for drums the drum index
  double velocity = 0.8;
};

struct Track {
  std::string instrument;
  int length = 0;          // sixteenths
  std::vector<NoteEvent> notes;
};

struct Section {
  std::string name;
  std::vector<Track> tracks;
  int length = 0;
};

struct Score {
  double tempo = 120.0;    // quarter notes per minute
  bool loop = false;       // wrap what rings past the end onto the start
  double levelDb = -16.0;  // target RMS, dBFS
  double peakDb = -1.5;    // ceiling for the sample peak, dBFS
  double tail = 3.0;       // seconds rendered past the last step
  double echoFeedback = 0.35;
  int echoSteps = 3;       // echo delay in sixteenths
  double roomSize = 0.6;   // 0..1
  double roomDamp = 0.4;   // 0..1, how fast the room loses its top
  std::vector<Instrument> instruments;
  std::vector<Section> sections;
  std::vector<std::string> song;  // section names in playing order
};

// The engine sound of a bike riding past a listener at the roadside.
struct PassBy {
  double duration = 1.5;    // s
  double closest = 0.45;    // share of the duration at which the bike is nearest
  double speed = 40.0;      // m/s
  double distance = 3.0;    // m, closest approach
  double rpm = 9000.0;
  int cylinders = 2;
  std::vector<double> harmonics{1.0, 0.6, 0.45, 0.3, 0.2};  // of the firing frequency
  double drive = 1.3;       // saturation of the exhaust note
  double rasp = 0.3;        // firing-to-firing roughness
  double noise = 0.15;      // intake and tyre noise level
  double fadeIn = 0.06, fadeOut = 0.12;  // s
  double peakDb = -1.0;
};

enum class DrumKind { Kick, Snare, Hat, OpenHat, Crash, LowTom, MidTom, HighTom, Clap };

Score ParseScore(const std::string& text, const std::string& fileName);
// True when the file describes an effect rather than a tune; fills `pass`.
bool ParseEffect(const std::string& text, const std::string& fileName, PassBy* pass);

Stereo RenderScore(const Score& score);
Stereo RenderPassBy(const PassBy& pass);

// Levels of a rendered buffer.
struct Levels {
  double peakDb;
  double rmsDb;
};
Levels Measure(const Stereo& s);
// Scales to the target RMS, backing off so the peak stays under the ceiling.
double Normalise(Stereo* s, double targetRmsDb, double peakCeilingDb);

void WriteWav(const std::string& path, const Stereo& s);
// Adds to the encoder delay and padding in an MP3's LAME tag (and fixes its checksum).
void WidenMp3Gap(const std::string& path, int extraDelay, int extraPadding);

}  // namespace zsound
