// zorvan-sound SCORE.txt OUT.wav: renders a tune or an effect from assets/music/.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "sound.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zorvan-sound SCORE.txt OUT.wav\n");
    return 2;
  }
  try {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    zsound::Stereo out;
    zsound::PassBy pass;
    if (zsound::ParseEffect(text.str(), argv[1], &pass)) {
      out = zsound::RenderPassBy(pass);
      zsound::Normalise(&out, 0.0, pass.peakDb);
    } else {
      zsound::Score score = zsound::ParseScore(text.str(), argv[1]);
      out = zsound::RenderScore(score);
      zsound::Normalise(&out, score.levelDb, score.peakDb);
    }
    zsound::Levels l = zsound::Measure(out);
    std::printf("%s: %.2f s, peak %.1f dBFS, rms %.1f dBFS\n", argv[2],
                static_cast<double>(out.size()) / zsound::kRate, l.peakDb, l.rmsDb);
    zsound::WriteWav(argv[2], out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zorvan-sound: %s\n", e.what());
    return 1;
  }
  return 0;
}
