// The tune renderer: band-limited oscillators, envelopes, a state-variable low-pass, noise
// drums, a stereo chorus and a tempo echo. Everything is plain double arithmetic with a
// seeded noise source, so a score renders to the same samples on every run.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "sound.h"

namespace zsound {
namespace {

constexpr double kPi = 3.14159265358979323846;

// xorshift64*: cheap, and the same stream everywhere.
class Noise {
 public:
  // The seed is multiplied and offset by one before use, so a seed of 0 still starts from state 1;
  // RenderScore passes a new count for each drum hit.
  explicit Noise(std::uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  double Next() {  // uniform in -1..1
    s_ ^= s_ >> 12;
    s_ ^= s_ << 25;
    s_ ^= s_ >> 27;
    std::uint64_t v = s_ * 0x2545F4914F6CDD1Dull;
    // The top 53 bits of the scrambled value are scaled by 2/2^53 into 0..2 and then shifted down
    // by one; for example, v >> 11 equal to 2^52 gives exactly 0.0.
    return static_cast<double>(v >> 11) * (2.0 / 9007199254740992.0) - 1.0;
  }

 private:
  std::uint64_t s_;
};

// Residual that turns a naive step into a band-limited one (two-sample polynomial).
double PolyBlep(double t, double dt) {
  // Just after a phase wrap, t is rescaled to 0..1 and the residual climbs from -1 to 0; for
  // example, t = dt/2 gives 0.5 + 0.5 - 0.25 - 1 = -0.25.
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  // Just before the wrap, t is mapped to -1..0 and the residual rises from 0 toward 1; for
  // example, t = 1 - dt/2 gives 0.25 - 1 + 1 = 0.25.
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

struct Oscillator {
  double phase = 0.0;
  double tri = -1.0;  // the triangle integrates a band-limited square

  // Phase runs over 0..1 and advances by freq/kRate each sample, and it is kept between calls, so
  // a pitch change mid-note stays continuous.
  double Next(Wave wave, double freq, double duty) {
    double dt = freq / kRate;
    double out = 0.0;
    switch (wave) {
      case Wave::Saw:
        out = 2.0 * phase - 1.0 - PolyBlep(phase, dt);
        break;
      case Wave::Pulse:
      case Wave::Triangle: {
        // The triangle is built from a square with a fixed 50% duty, so that its rising and
        // falling halves match.
        double d = wave == Wave::Triangle ? 0.5 : duty;
        double sq = phase < d ? 1.0 : -1.0;
        sq += PolyBlep(phase, dt);
        // The falling edge sits at phase d; shifting the phase by 1 - d moves that edge to 0 for
        // the polynomial, and the residual is subtracted because that edge goes down.
        sq -= PolyBlep(std::fmod(phase + 1.0 - d, 1.0), dt);
        if (wave == Wave::Pulse) {
          // A square with duty d averages 2d - 1, so this takes the offset out; for example, d =
          // 0.25 averages -0.5, so 0.5 is added.
          out = sq - (2.0 * d - 1.0);  // a narrow pulse sits off centre
        } else {
          // Over the half period at +1, the phase covers 0.5, which is 0.5/dt samples, so the sum
          // rises by 4 × 0.5 = 2 and carries tri from -1 to +1.
          tri += 4.0 * dt * sq;
          tri *= 0.9995;  // bleeds off the drift a changing pitch leaves behind
          out = tri;
        }
        break;
      }
      case Wave::Sine:
        out = std::sin(2.0 * kPi * phase);
        break;
      // Drum instruments give silence here; their hits are made by RenderDrum instead.
      case Wave::Drums:
        break;
    }
    phase += dt;
    // A single subtraction wraps the phase as long as dt stays below 1.
    if (phase >= 1.0) phase -= 1.0;
    return out;
  }
};

// Zero-delay-feedback state-variable filter.
struct Svf {
  double ic1 = 0.0, ic2 = 0.0;
  struct Out {
    double low, band, high;
  };
  Out Run(double x, double cutoff, double resonance) {
    // The clamp keeps the tan argument at or below 0.45π, so g stays finite.
    cutoff = std::clamp(cutoff, 20.0, 0.45 * kRate);
    double g = std::tan(kPi * cutoff / kRate);
    // k is the damping: resonance 0 gives k = 2 and the ceiling of 0.95 gives k = 0.1.
    double k = 2.0 - 2.0 * std::clamp(resonance, 0.0, 0.95);
    double a1 = 1.0 / (1.0 + g * (g + k));
    double a2 = g * a1;
    double a3 = g * a2;
    double v3 = x - ic2;
    double v1 = a1 * ic1 + a2 * v3;
    double v2 = ic2 + a2 * ic1 + a3 * v3;
    // Each trapezoidal integrator state becomes twice its new output minus its old state.
    ic1 = 2.0 * v1 - ic1;
    ic2 = 2.0 * v2 - ic2;
    // The outputs are low, band and high, in that order; the high output is the input minus the
    // damped band and the low.
    return {v2, v1, x - k * v1 - v2};
  }
};

// This is the standard MIDI mapping, with key 69 at 440 Hz and 12 keys per octave; key 81 gives
// 880 Hz.
double KeyToHz(double key) { return 440.0 * std::pow(2.0, (key - 69.0) / 12.0); }

// Renders one note of a pitched instrument into a mono buffer.
void RenderVoice(const Instrument& in, int key, double velocity, std::size_t start,
                 double holdSeconds, std::vector<double>* out) {
  // The floors keep t/attack from dividing by zero and make the release last at least 0.004 s,
  // about 176 samples.
  double attack = std::max(in.attack, 0.001);
  double release = std::max(in.release, 0.004);
  std::size_t hold = static_cast<std::size_t>(std::lround(holdSeconds * kRate));
  // The voice lasts for the hold plus the release, and the loop also stops at the buffer's end, so
  // a note near the end is cut short.
  std::size_t total = hold + static_cast<std::size_t>(std::lround(release * kRate));
  double baseHz = KeyToHz(key + in.transpose);
  Oscillator a, b;
  // The second oscillator starts at a different phase, so the detuned pair does not begin in step.
  b.phase = 0.37;
  Svf filter;
  double level = 0.0, releaseFrom = 0.0;
  for (std::size_t i = 0; i < total && start + i < out->size(); ++i) {
    double t = static_cast<double>(i) / kRate;
    if (i < hold) {
      // The attack rises linearly from 0 to 1, and the decay then falls exponentially toward
      // sustain; after one decay time, e^-3, about 5% of the gap, is left.
      if (t < attack) {
        level = t / attack;
      } else {
        double dt = t - attack;
        level = in.sustain + (1.0 - in.sustain) * std::exp(-3.0 * dt / std::max(in.decay, 1e-3));
      }
      // releaseFrom keeps the last held level, so the release starts wherever the envelope was,
      // even mid-attack when the hold is shorter than the attack.
      releaseFrom = level;
    } else {
      double u = static_cast<double>(i - hold) / (static_cast<double>(total - hold));
      // The release falls quadratically to zero; halfway through, the level is a quarter of
      // releaseFrom.
      level = releaseFrom * (1.0 - u) * (1.0 - u);
    }
    double hz = baseHz;
    if (in.vibratoRate > 0.0 && t > in.vibratoDelay) {
      // Vibrato fades in over 0.2 s after its delay, and vibratoDepth is its peak swing in
      // semitones.
      double ramp = std::min(1.0, (t - in.vibratoDelay) / 0.2);
      hz *= std::pow(2.0, ramp * in.vibratoDepth / 12.0 * std::sin(2.0 * kPi * in.vibratoRate * t));
    }
    double duty = in.duty;
    // PWM sweeps the duty around 0.5 by cosine; for example, a duty of 0.25 swings between 0.25
    // and 0.75.
    if (in.pwm > 0.0) duty = 0.5 + (in.duty - 0.5) * std::cos(2.0 * kPi * in.pwm * t);
    double v = a.Next(in.wave, hz, duty);
    if (in.detune != 0.0)
      v = 0.5 * (v + b.Next(in.wave, hz * std::pow(2.0, in.detune / 1200.0), duty));
    // The extra cutoff dies away with the same time constant as the amplitude decay.
    double cut = in.cutoff + in.envCutoff * std::exp(-3.0 * t / std::max(in.decay, 1e-3));
    v = filter.Run(v, cut, in.resonance).low;
    (*out)[start + i] += v * level * velocity * in.volume;
  }
}

struct DrumVoice {
  double pan;
  double seconds;
};

// Gives the fixed pan and length in seconds for each drum kind.
DrumVoice DrumShape(DrumKind kind) {
  switch (kind) {
    case DrumKind::Kick: return {0.0, 0.40};
    case DrumKind::Snare: return {0.05, 0.30};
    case DrumKind::Hat: return {0.30, 0.07};
    case DrumKind::OpenHat: return {0.30, 0.45};
    case DrumKind::Crash: return {-0.30, 2.0};
    case DrumKind::LowTom: return {-0.35, 0.45};
    case DrumKind::MidTom: return {0.0, 0.40};
    case DrumKind::HighTom: return {0.35, 0.35};
    case DrumKind::Clap: return {-0.05, 0.25};
  }
  // This is reached only when a key cast to DrumKind falls outside the enum.
  return {0.0, 0.1};
}

// One drum hit, synthesized from sines with falling pitch and filtered noise.
void RenderDrum(DrumKind kind, double velocity, std::uint64_t seed, std::size_t start,
                double volume, Stereo* out) {
  DrumVoice shape = DrumShape(kind);
  std::size_t n = static_cast<std::size_t>(shape.seconds * kRate);
  Noise noise(seed);
  Svf f1, f2;
  double phase = 0.0;
  // Constant-power pan maps pan -1..1 to an angle of 0..π/2, and √2 makes the centre unity gain;
  // pan 0 gives cos(π/4)·√2 = 1 on each side.
  double gl = std::cos((shape.pan + 1.0) * kPi / 4.0) * std::sqrt(2.0);
  double gr = std::sin((shape.pan + 1.0) * kPi / 4.0) * std::sqrt(2.0);
  for (std::size_t i = 0; i < n && start + i < out->size(); ++i) {
    double t = static_cast<double>(i) / kRate;
    // endFade ramps the hit to zero over its last 10 ms.
    double endFade = std::min(1.0, (shape.seconds - t) / 0.01);  // no click at the cut
    double v = 0.0;
    // A noise value is drawn every sample for every kind, so the stream stays in step with the
    // sample index.
    double w = noise.Next();
    switch (kind) {
      case DrumKind::Kick: {
        // The kick's pitch starts at 168 Hz and settles toward 48 Hz with a 25 ms time constant.
        double hz = 48.0 + 120.0 * std::exp(-t / 0.025);
        phase += hz / kRate;
        double body = std::sin(2.0 * kPi * phase) * std::exp(-t / 0.16);
        double click = f1.Run(w, 3000.0, 0.0).low * std::exp(-t / 0.003);
        v = 1.1 * body + 0.5 * click;
        break;
      }
      case DrumKind::Snare: {
        phase += 190.0 / kRate;
        double tone = (std::sin(2.0 * kPi * phase) + 0.5 * std::sin(2.0 * kPi * phase * 1.73)) *
                      std::exp(-t / 0.045);
        double rattle = f1.Run(w, 5500.0, 0.2).low;
        // A low-pass at 5500 Hz followed by a high-pass at 900 Hz leaves the rattle in the band
        // between them.
        rattle = f2.Run(rattle, 900.0, 0.0).high * std::exp(-t / 0.09);
        v = 0.55 * tone + 0.9 * rattle;
        break;
      }
      case DrumKind::Hat:
      case DrumKind::OpenHat: {
        double decay = kind == DrumKind::Hat ? 0.018 : 0.12;
        double bright = f1.Run(w, 7500.0, 0.3).high;
        v = 0.5 * bright * std::exp(-t / decay);
        break;
      }
      case DrumKind::Crash: {
        double bright = f1.Run(w, 4500.0, 0.1).high + 0.3 * f2.Run(w, 3000.0, 0.5).band;
        // The last factor ramps the crash's onset in over 2 ms.
        v = 0.45 * bright * std::exp(-t / 0.55) * std::min(1.0, t / 0.002);
        break;
      }
      case DrumKind::LowTom:
      case DrumKind::MidTom:
      case DrumKind::HighTom: {
        double base = kind == DrumKind::LowTom ? 85.0 : kind == DrumKind::MidTom ? 120.0 : 165.0;
        // Each tom starts 60% above its base pitch and drops to it within a few tens of
        // milliseconds.
        double hz = base * (1.0 + 0.6 * std::exp(-t / 0.04));
        phase += hz / kRate;
        v = std::sin(2.0 * kPi * phase) * std::exp(-t / 0.14) +
            0.15 * f1.Run(w, 2000.0, 0.0).low * std::exp(-t / 0.02);
        break;
      }
      case DrumKind::Clap: {
        // Three quick slaps and a short room.
        double env = 0.0;
        // Each slap restarts the envelope once its time is reached, so the latest slap that has
        // begun sets the level.
        for (double at : {0.0, 0.011, 0.022}) if (t >= at) env = std::exp(-(t - at) / 0.006);
        // After the third slap, a half-level 70 ms tail takes over wherever it is louder than the
        // slap.
        if (t >= 0.022) env = std::max(env, 0.5 * std::exp(-(t - 0.022) / 0.07));
        v = 2.0 * f1.Run(w, 1300.0, 0.5).band * env;
        break;
      }
    }
    v *= velocity * volume * std::max(0.0, endFade);
    out->left[start + i] += v * gl;
    out->right[start + i] += v * gr;
  }
}

// Two modulated taps per side give width without a pitch wobble you notice.
void AddChorus(const std::vector<double>& mono, double wet, Stereo* out) {
  // The base delay of 14 ms is 617.4 samples, and the depth of ±3 ms is 132.3 samples.
  const double base = 0.014 * kRate, depth = 0.003 * kRate;
  for (std::size_t i = 0; i < mono.size(); ++i) {
    double t = static_cast<double>(i) / kRate;
    // A tap reads between samples by linear interpolation and gives 0 before the buffer's start.
    auto tap = [&](double delay) {
      double pos = static_cast<double>(i) - delay;
      if (pos < 0.0) return 0.0;
      std::size_t k = static_cast<std::size_t>(pos);
      double frac = pos - static_cast<double>(k);
      double next = k + 1 < mono.size() ? mono[k + 1] : 0.0;
      return mono[k] * (1.0 - frac) + next * frac;
    };
    double m1 = std::sin(2.0 * kPi * 0.63 * t), m2 = std::sin(2.0 * kPi * 0.91 * t + 1.3);
    // Left and right use opposite modulation signs, so their delays move apart rather than
    // together.
    out->left[i] += wet * 0.5 * (tap(base + depth * m1) + tap(base * 1.4 - depth * m2));
    out->right[i] += wet * 0.5 * (tap(base - depth * m1) + tap(base * 1.4 + depth * m2));
  }
}

// A small room after the classic eight-comb, four-allpass design; the right side's delays
// are a little longer so the two sides never ring alike.
void AddRoom(const std::vector<double>& send, double size, double damp, Stereo* out) {
  static const int kCombs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
  static const int kAllpasses[4] = {556, 441, 341, 225};
  // Comb feedback grows from 0.7 at size 0 to 0.98 at size 1.
  const double feedback = 0.7 + 0.28 * size;
  const double damping = 0.4 * damp;
  for (int side = 0; side < 2; ++side) {
    // Every right-side buffer is 23 samples longer.
    const int spread = side == 0 ? 0 : 23;
    std::vector<double> wet(send.size(), 0.0);
    for (int len : kCombs) {
      std::vector<double> buf(static_cast<std::size_t>(len + spread), 0.0);
      std::size_t pos = 0;
      double filt = 0.0;
      for (std::size_t i = 0; i < send.size(); ++i) {
        double y = buf[pos];
        // A one-pole low-pass in each comb's loop takes off more of the top on each pass as damp
        // rises.
        filt = y * (1.0 - damping) + filt * damping;
        // The input is scaled by 0.015 going into the combs, and the output is scaled by 3 on the
        // way out.
        buf[pos] = send[i] * 0.015 + filt * feedback;
        wet[i] += y;
        if (++pos == buf.size()) pos = 0;
      }
    }
    for (int len : kAllpasses) {
      std::vector<double> buf(static_cast<std::size_t>(len + spread), 0.0);
      std::size_t pos = 0;
      for (double& x : wet) {
        double b = buf[pos];
        buf[pos] = x + b * 0.5;
        // Each allpass stage stores the input plus half of the delayed value and outputs the
        // delayed value minus the input.
        x = b - x;
        if (++pos == buf.size()) pos = 0;
      }
    }
    auto& dst = side == 0 ? out->left : out->right;
    for (std::size_t i = 0; i < send.size(); ++i) dst[i] += 3.0 * wet[i];
  }
}

}  // namespace

Stereo RenderScore(const Score& score) {
  // A step is one sixteenth; at 120 bpm it is 60/120/4 = 0.125 s, or 5512.5 samples, which llround
  // turns into 5513.
  const double stepSeconds = 60.0 / score.tempo / 4.0;
  auto stepToSample = [&](long long step) {
    return static_cast<std::size_t>(std::llround(static_cast<double>(step) * stepSeconds * kRate));
  };
  long long totalSteps = 0;
  // Each song entry adds the length of every section with that name, so repeats in the song count
  // each time.
  for (const auto& name : score.song)
    for (const auto& s : score.sections)
      if (s.name == name) totalSteps += s.length;
  const std::size_t songLength = stepToSample(totalSteps);
  const std::size_t renderLength = songLength + static_cast<std::size_t>(score.tail * kRate);

  Stereo mix(renderLength);
  std::vector<double> echoSend(renderLength, 0.0);
  std::vector<double> roomSend(renderLength, 0.0);
  // The hit counter runs across all instruments, so each drum hit gets its own noise seed, fixed
  // by the order of the score.
  std::uint64_t hit = 0;
  for (const auto& inst : score.instruments) {
    // Each instrument has its own buffer, so pan, sends and chorus apply to the instrument as a
    // whole.
    std::vector<double> mono(renderLength, 0.0);
    // Drums need a stereo buffer because each drum kind has its own pan; for pitched instruments
    // this buffer stays empty.
    Stereo drums(inst.wave == Wave::Drums ? renderLength : 0);
    long long offset = 0;
    for (const auto& name : score.song) {
      const Section* sec = nullptr;
      for (const auto& s : score.sections)
        if (s.name == name) sec = &s;
      for (const auto& track : sec->tracks) {
        if (track.instrument != inst.name) continue;
        for (const auto& ev : track.notes) {
          // A note's position is its section's offset in the song plus its step.
          std::size_t at = stepToSample(offset + ev.step);
          if (inst.wave == Wave::Drums) {
            for (int k : ev.keys)
              RenderDrum(static_cast<DrumKind>(k), ev.velocity, ++hit, at, inst.volume, &drums);
          } else {
            // The hold is the written length times the gate; for example, 4 steps at 120 bpm with
            // a gate of 0.9 give 0.45 s before the release.
            double hold = static_cast<double>(ev.length) * stepSeconds * inst.gate;
            for (int k : ev.keys) RenderVoice(inst, k, ev.velocity, at, hold, &mono);
          }
        }
      }
      offset += sec->length;
    }
    if (inst.wave == Wave::Drums) {
      for (std::size_t i = 0; i < renderLength; ++i) {
        mix.left[i] += drums.left[i];
        mix.right[i] += drums.right[i];
        // Drums feed the echo and the room with the average of their two channels.
        echoSend[i] += inst.echo * 0.5 * (drums.left[i] + drums.right[i]);
        roomSend[i] += inst.reverb * 0.5 * (drums.left[i] + drums.right[i]);
      }
      continue;
    }
    double gl = std::cos((inst.pan + 1.0) * kPi / 4.0) * std::sqrt(2.0);
    double gr = std::sin((inst.pan + 1.0) * kPi / 4.0) * std::sqrt(2.0);
    for (std::size_t i = 0; i < renderLength; ++i) {
      mix.left[i] += mono[i] * gl;
      mix.right[i] += mono[i] * gr;
      echoSend[i] += mono[i] * inst.echo;
      roomSend[i] += mono[i] * inst.reverb;
    }
    // The chorus reads the dry mono signal and adds its taps on top of the panned dry mix.
    if (inst.chorus > 0.0) AddChorus(mono, inst.chorus, &mix);
  }

  // Ping-pong echo timed to the beat, each repeat a little darker.
  const std::size_t delay = stepToSample(score.echoSteps);
  // a is the left echo line and b the right one.
  std::vector<double> a(renderLength, 0.0), b(renderLength, 0.0);
  double tone = 0.0;
  for (std::size_t i = delay; i < renderLength; ++i) {
    // The one-pole low-pass darkens each round; because b feeds back into a, repeats alternate
    // sides, with a at one delay and b at twice the delay.
    tone += 0.35 * (echoSend[i - delay] + score.echoFeedback * b[i - delay] - tone);
    a[i] = tone;
    b[i] = score.echoFeedback * a[i - delay];
    mix.left[i] += 0.6 * a[i];
    mix.right[i] += 0.6 * b[i];
    // Echoes are sent on to the room as well.
    roomSend[i] += 0.3 * (a[i] + b[i]);
  }
  // The room runs after the echo, so it reverberates the repeats too.
  AddRoom(roomSend, score.roomSize, score.roomDamp, &mix);

  // Keep the kick's and the envelopes' slow swings off the speaker: a 12 Hz high-pass.
  const double hp = std::exp(-2.0 * kPi * 12.0 / kRate);
  // A one-pole DC-blocking high-pass runs on each channel.
  for (auto* ch : {&mix.left, &mix.right}) {
    double xPrev = 0.0, y = 0.0;
    for (double& x : *ch) {
      y = hp * (y + x - xPrev);
      xPrev = x;
      x = y;
    }
  }

  // In a loop, sample i is added to position i mod songLength, so the tail rings over the start.
  if (score.loop) {
    // What rings past the end belongs to the start of the next time round.
    Stereo looped(songLength);
    for (std::size_t i = 0; i < renderLength; ++i) {
      looped.left[i % songLength] += mix.left[i];
      looped.right[i % songLength] += mix.right[i];
    }
    return looped;
  }
  // A one-shot ends when its last note has died away, or at the end of its tail, where the
  // room's last ring is faded out over half a second rather than cut.
  std::size_t end = renderLength;
  // Trailing samples below 1e-4 on both channels are trimmed, but never past songLength.
  while (end > songLength && std::fabs(mix.left[end - 1]) < 1e-4 && std::fabs(mix.right[end - 1]) < 1e-4)
    --end;
  // The fade covers at most half a second and only the part after songLength, so nothing is faded
  // when end equals songLength.
  const std::size_t fade = std::min(end - songLength, static_cast<std::size_t>(kRate / 2));
  mix.left.resize(end);
  mix.right.resize(end);
  for (std::size_t i = 0; i < fade; ++i) {
    // i counts back from the end, so the last sample gets a gain of 0 and the raised cosine rises
    // toward the song.
    double g = 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / static_cast<double>(fade));
    mix.left[end - 1 - i] *= g;
    mix.right[end - 1 - i] *= g;
  }
  return mix;
}

Levels Measure(const Stereo& s) {
  double peak = 0.0, sum = 0.0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    peak = std::max({peak, std::fabs(s.left[i]), std::fabs(s.right[i])});
    sum += s.left[i] * s.left[i] + s.right[i] * s.right[i];
  }
  // The RMS is taken over both channels; the floor of 1 avoids dividing by zero, so an empty
  // buffer reads as -200 dB.
  double rms = std::sqrt(sum / std::max<std::size_t>(1, 2 * s.size()));
  auto db = [](double v) { return v > 0.0 ? 20.0 * std::log10(v) : -200.0; };
  return {db(peak), db(rms)};
}

double Normalise(Stereo* s, double targetRmsDb, double peakCeilingDb) {
  // Drum hits stand well above the rest; a soft knee lets them be rounded off by up to
  // 4 dB instead of holding the whole tune down. Memoryless, so a loop stays a loop.
  const double maxSquashDb = 4.0;
  Levels l = Measure(*s);
  // The gain is the smaller of what reaches the RMS target and what lets the peak rise to 4 dB
  // over the ceiling; for example, RMS -22, peak -3, target -16 and ceiling -1.5 give min(6, 2.5)
  // = 2.5 dB.
  double gainDb = std::min(targetRmsDb - l.rmsDb, peakCeilingDb + maxSquashDb - l.peakDb);
  double g = std::pow(10.0, gainDb / 20.0);
  const double ceiling = std::pow(10.0, peakCeilingDb / 20.0);
  // Below the knee, 0.6 of the ceiling or about 4.4 dB under it, samples pass unchanged.
  const double knee = 0.6 * ceiling;
  auto shape = [&](double x) {
    double a = std::fabs(x);
    if (a <= knee) return x;
    // The tanh curve leaves the knee with slope 1 and approaches the ceiling without reaching it.
    double y = knee + (ceiling - knee) * std::tanh((a - knee) / (ceiling - knee));
    return x < 0.0 ? -y : y;
  };
  for (std::size_t i = 0; i < s->size(); ++i) {
    s->left[i] = shape(s->left[i] * g);
    s->right[i] = shape(s->right[i] * g);
  }
  return gainDb;
}

void WriteWav(const std::string& path, const Stereo& s) {
  std::vector<unsigned char> bytes;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  auto u16 = [&](std::uint16_t v) {
    bytes.push_back(static_cast<unsigned char>(v));
    bytes.push_back(static_cast<unsigned char>(v >> 8));
  };
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(t[i]));
  };
  // Each frame takes 4 bytes: two 16-bit samples.
  std::uint32_t dataBytes = static_cast<std::uint32_t>(s.size() * 4);
  bytes.reserve(44 + dataBytes);
  tag("RIFF");
  // The RIFF size counts everything after its first 8 bytes: 36 bytes of header plus the data.
  u32(36 + dataBytes);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(1);  // PCM
  u16(2);
  u32(kRate);
  // The byte rate is the rate times 4 bytes per frame, which also matches the block align.
  u32(kRate * 4);
  u16(4);
  u16(16);
  tag("data");
  u32(dataBytes);
  auto sample = [](double v) {
    // Samples are scaled by 32767 and clamped, so -1.0 becomes -32767.
    long q = std::lround(v * 32767.0);
    // The value goes through int16 so that the uint16 carries its two's-complement bits.
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(q, -32768L, 32767L)));
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    u16(sample(s.left[i]));
    u16(sample(s.right[i]));
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Failure is detected only from the stream state after the single write.
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace zsound
