#!/usr/bin/env python3
"""Writes assets/sounds/hv_warning_tone.wav: our own warning tone, three pairs of rising beeps.

16-bit mono PCM at 22,050 Hz, about 1.5 s. Run from the repository root; the output is the same
on every run, so the checked-in file can be compared with a fresh one.
"""
import math
import struct
import sys
import wave

RATE = 22050
AMPLITUDE = 0.6 * 32767
# (frequency in Hz, seconds); 0 Hz is silence.
PATTERN = [(880, 0.16), (1175, 0.16), (0, 0.09)] * 3 + [(0, 0.2)]
FADE = 0.006  # seconds of ramp at each edge, so the beeps do not click


def samples():
    for freq, seconds in PATTERN:
        n = int(RATE * seconds)
        ramp = int(RATE * FADE)
        for i in range(n):
            if freq == 0:
                yield 0
                continue
            envelope = min(1.0, i / ramp, (n - 1 - i) / ramp)
            # A little of the octave makes it cut through small speakers.
            v = math.sin(2 * math.pi * freq * i / RATE) + 0.25 * math.sin(4 * math.pi * freq * i / RATE)
            yield int(round(AMPLITUDE * envelope * v / 1.25))


def main(path="assets/sounds/hv_warning_tone.wav"):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", s) for s in samples()))


if __name__ == "__main__":
    main(*sys.argv[1:])
