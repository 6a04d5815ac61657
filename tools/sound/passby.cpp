// A bike passing a listener at the roadside, modelled rather than faked: each ear hears the
// engine as it was when the sound left it (retarded time), which gives the Doppler drop,
// the 1/r swell and the left-to-right sweep together.
#include <algorithm>
#include <cmath>

#include "sound.h"

namespace zsound {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSpeedOfSound = 343.0;
constexpr double kEar = 0.09;  // m from the head's centre

std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  x ^= x >> 33;
  return x;
}
double Hash(long long i) {  // -1..1, one value per integer
  return static_cast<double>(Mix(static_cast<std::uint64_t>(i) + 12345) >> 11) *
             (2.0 / 9007199254740992.0) - 1.0;
}
// Smooth value noise: random at integers, cosine-blended between.
double ValueNoise(double x) {
  double f = std::floor(x);
  double u = x - f;
  u = 0.5 - 0.5 * std::cos(kPi * u);
  long long i = static_cast<long long>(f);
  return Hash(i) * (1.0 - u) + Hash(i + 1) * u;
}

struct Engine {
  const PassBy& p;
  double fire;  // firings per second
  std::vector<double> noise;  // exhaust hiss, indexed by source time
  explicit Engine(const PassBy& pass)
      : p(pass), fire(pass.rpm / 60.0 / 2.0 * pass.cylinders) {
    // Pre-filter the hiss (two one-pole low-passes) so reading it back at a shifted rate
    // keeps it band-limited.
    std::size_t n = static_cast<std::size_t>((pass.duration + 1.0) * kRate) + 4;
    noise.resize(n);
    double s1 = 0.0, s2 = 0.0;
    std::uint64_t st = 88172645463325252ull;
    for (auto& v : noise) {
      st ^= st << 13;
      st ^= st >> 7;
      st ^= st << 17;
      double w = static_cast<double>(st >> 11) * (2.0 / 9007199254740992.0) - 1.0;
      s1 += 0.25 * (w - s1);
      s2 += 0.25 * (s1 - s2);
      v = s1 - 0.6 * s2;
    }
  }
  // The firing phase with a little throttle wobble.
  double Phase(double tau) const {
    const double wobbleHz = 2.7, wobble = 0.012;
    return fire * tau - fire * wobble * std::cos(2.0 * kPi * wobbleHz * tau) / (2.0 * kPi * wobbleHz);
  }
  double Sample(double tau) const {
    // No two firings quite alike in timing or strength: that is the rasp.
    double ph = Phase(tau) + 0.04 * p.rasp * ValueNoise(Phase(tau) * 0.9 + 50.0);
    double v = 0.0;
    for (std::size_t k = 0; k < p.harmonics.size(); ++k)
      v += p.harmonics[k] * std::sin(2.0 * kPi * (static_cast<double>(k + 1) * ph + 0.31 * static_cast<double>(k * k)));
    v += 0.35 * std::sin(2.0 * kPi * 0.5 * ph + 0.7);  // the cylinders are never quite alike
    v *= 1.0 + p.rasp * ValueNoise(ph * 1.0);
    v = std::tanh(p.drive * v) / std::tanh(p.drive);
    double pos = std::clamp((tau + 0.5) * kRate, 0.0, static_cast<double>(noise.size() - 2));
    std::size_t i = static_cast<std::size_t>(pos);
    double frac = pos - static_cast<double>(i);
    double hiss = noise[i] * (1.0 - frac) + noise[i + 1] * frac;
    double pulse = std::sin(kPi * ph);
    v += p.noise * 4.0 * hiss * (0.4 + 0.6 * pulse * pulse);
    return v;
  }
};

}  // namespace

Stereo RenderPassBy(const PassBy& p) {
  Engine engine(p);
  const std::size_t n = static_cast<std::size_t>(std::lround(p.duration * kRate));
  const double tClosest = p.closest * p.duration;
  Stereo out(n);
  for (int ear = 0; ear < 2; ++ear) {
    const double earX = ear == 0 ? -kEar : kEar;
    double lp = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      double t = static_cast<double>(i) / kRate;
      // Solve t = tau + r(tau) / c for the emission time tau.
      double tau = t;
      double r = 0.0, dx = 0.0;
      for (int it = 0; it < 6; ++it) {
        dx = p.speed * (tau - tClosest) - earX;
        r = std::sqrt(dx * dx + p.distance * p.distance);
        double f = tau + r / kSpeedOfSound - t;
        double df = 1.0 + dx * p.speed / (r * kSpeedOfSound);
        tau -= f / df;
      }
      double v = engine.Sample(tau) * p.distance / r;
      // Air and the head: far away and on the far side the sound loses its top.
      double facing = (ear == 0 ? -dx : dx) / r;  // 1 when the bike is on this ear's side
      double cutoff = std::clamp(9000.0 * std::sqrt(p.distance / r), 900.0, 12000.0) *
                      (0.75 + 0.25 * facing);
      lp += (1.0 - std::exp(-2.0 * kPi * cutoff / kRate)) * (v - lp);
      double gain = std::sqrt(0.5 * (1.0 + 0.8 * facing));
      double env = std::min({1.0, t / p.fadeIn, (p.duration - t) / p.fadeOut});
      env = 0.5 - 0.5 * std::cos(kPi * std::max(0.0, env));
      (ear == 0 ? out.left : out.right)[i] = lp * gain * env;
    }
  }
  return out;
}

}  // namespace zsound
