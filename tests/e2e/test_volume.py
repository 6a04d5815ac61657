"""The music and effects volumes of settings.ini, heard through SDL's disk audio driver: the
title tune at music volume 5 has half the amplitude it has at 10, at 0 nothing is written
but silence, and the effects keep their full loudness whatever the music's."""

import os
import shutil
import tempfile
import unittest
import wave

import numpy as np

import zorvan_e2e as e2e
from zorvan_e2e import Config

BPS = e2e.BYTES_PER_SECOND
SPAN = 3.0  # seconds of the title tune compared


def onset(samples, level):
    """The first sample at or above `level` in size, or None."""
    loud = np.flatnonzero(np.abs(samples.astype(np.int32)) >= level)
    return int(loud[0]) if len(loud) else None


class Volume(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = e2e.XServer()
        cls.addClassCleanup(cls.x.close)
        with wave.open(os.path.join(Config.assets, "Zorvan音楽", "SE", "バイク通過.wav")) as w:
            whole = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
        cls.pass_sound = whole[onset(whole, 64):]  # from its first sound, as it is looked for
        cls.tune = {volume: cls.title_tune(volume) for volume in (10, 5)}
        cls.silent, cls.effect = cls.silent_title_then_an_effect()

    @classmethod
    def start(cls, settings):
        config = tempfile.mkdtemp(prefix="zorvan-e2e-config-")
        cls.addClassCleanup(shutil.rmtree, config, ignore_errors=True)
        os.makedirs(os.path.join(config, "zorvan"))
        with open(os.path.join(config, "zorvan", "settings.ini"), "w") as f:
            f.write(settings)
        g = e2e.Game(Config.binary, Config.assets, cls.x, env={"XDG_CONFIG_HOME": config})
        g.find_window()
        g.focus()
        g.stable_frame(e2e.title_loaded, what="the title with loading finished")
        return g

    @classmethod
    def title_tune(cls, volume):
        """SPAN seconds of the title tune from its first sound, at music volume `volume`."""
        with cls.start(f"volume.music = {volume}\n") as g:
            g.wait_sound(True)
            g.wait_audio(g.audio_position() + int((SPAN + 1) * BPS))
            samples = e2e.read_pcm(g.audio_path)
        # The first sound of the tune, its size scaled as the volume scales it.
        first = onset(samples, 64 * volume // 10)
        if first is None:
            raise e2e.E2EError(f"no title tune at music volume {volume}")
        return samples[first:first + int(SPAN * 44100) * 2]

    @classmethod
    def silent_title_then_an_effect(cls):
        """Four seconds of the title at music volume 0, then the sound of passing that a change
        of the effects volume plays, at 10."""
        with cls.start("volume.music = 0\nvolume.effects = 10\n") as g:
            g.wait_audio(g.audio_position() + 4 * BPS)
            silent = e2e.read_pcm(g.audio_path)
            g.press("Escape")
            e2e.choose_options_row(g, "effects")
            start = g.audio_position()
            # Already 10: the sound plays all the same. Pressed again should a busy machine's
            # game not see the press.
            for _ in range(5):
                g.press("Right")
                if g.wait_sound(True, timeout=3) is not None:
                    break
            g.wait_audio(g.audio_position() + 2 * BPS)
            later = e2e.read_pcm(g.audio_path, start // 4 * 4)
        first = onset(later, 64)
        return silent, (later[first:first + len(cls.pass_sound)] if first is not None else later[:0])

    def test_music_at_five_has_half_the_amplitude_it_has_at_ten(self):
        loud, half = e2e.rms(self.tune[10]), e2e.rms(self.tune[5])
        self.assertGreater(loud, 0.02)
        self.assertAlmostEqual(half / loud, 0.5, delta=0.03)

    def test_music_at_zero_is_silence(self):
        self.assertGreater(len(self.silent), 3 * BPS // 2)
        self.assertEqual(int(np.abs(self.silent.astype(np.int32)).max()), 0)

    def test_the_effects_keep_their_loudness_whatever_the_music(self):
        self.assertEqual(len(self.effect), len(self.pass_sound))
        self.assertAlmostEqual(e2e.rms(self.effect) / e2e.rms(self.pass_sound), 1.0, delta=0.05)


if __name__ == "__main__":
    e2e.main()
