// zorvan-sound SCORE.txt OUT.wav [CONTEXT]: renders a tune or an effect from assets/music/;
//   with CONTEXT, a looping tune gets that many frames of its own end before it and of its
//   start after it, for an encoder that should see the loop's neighbours.
// zorvan-sound --widen-gap FILE.mp3 CONTEXT: makes the decoder drop those frames again.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sound.h"

namespace {

zsound::Stereo WithContext(const zsound::Stereo& loop, std::size_t context) {
  const std::size_t n = loop.size();
  zsound::Stereo out(n + 2 * context);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::size_t src = (i + n - context % n) % n;
    out.left[i] = loop.left[src];
    out.right[i] = loop.right[src];
  }
  return out;
}

int Usage() {
  std::fprintf(stderr,
               "usage: zorvan-sound SCORE.txt OUT.wav [CONTEXT]\n"
               "       zorvan-sound --widen-gap FILE.mp3 CONTEXT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::string(argv[1]) == "--widen-gap") {
      int context = std::atoi(argv[3]);
      zsound::WidenMp3Gap(argv[2], context, context);
      return 0;
    }
    if (argc != 3 && argc != 4) return Usage();
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    zsound::Stereo out;
    zsound::PassBy pass;
    bool loop = false;
    if (zsound::ParseEffect(text.str(), argv[1], &pass)) {
      out = zsound::RenderPassBy(pass);
      zsound::Normalise(&out, 0.0, pass.peakDb);
    } else {
      zsound::Score score = zsound::ParseScore(text.str(), argv[1]);
      out = zsound::RenderScore(score);
      zsound::Normalise(&out, score.levelDb, score.peakDb);
      loop = score.loop;
    }
    zsound::Levels l = zsound::Measure(out);
    std::printf("%s: %.2f s, peak %.1f dBFS, rms %.1f dBFS\n", argv[2],
                static_cast<double>(out.size()) / zsound::kRate, l.peakDb, l.rmsDb);
    if (argc == 4) {
      if (!loop) throw std::runtime_error(std::string(argv[1]) + " does not loop; no context to add");
      out = WithContext(out, static_cast<std::size_t>(std::atoi(argv[3])));
    }
    zsound::WriteWav(argv[2], out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zorvan-sound: %s\n", e.what());
    return 1;
  }
  return 0;
}
