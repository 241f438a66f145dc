#!/usr/bin/env python3
"""Writes Ding.Wav, the default new-mail sound: a short bell-like ding.

A struck-bell tone (a fundamental and two inharmonic partials) with a soft
attack and an exponential decay, 0.45 s of 16-bit mono PCM at 22050 Hz.
Run it again only to change the sound; the WAV is committed beside it.
"""
import math
import struct
import sys
import wave

RATE = 22050
SECONDS = 0.45
PARTIALS = ((1318.5, 1.00, 9.0), (3294.0, 0.35, 16.0), (4752.0, 0.15, 24.0))  # Hz, level, decay/s


def sample(t):
    attack = min(1.0, t / 0.004)
    value = sum(level * math.exp(-decay * t) * math.sin(2 * math.pi * hz * t) for hz, level, decay in PARTIALS)
    return attack * value / sum(level for _, level, _ in PARTIALS)


def main(path):
    frames = bytearray()
    for n in range(int(RATE * SECONDS)):
        frames += struct.pack("<h", int(round(0.7 * 32767 * sample(n / RATE))))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "Ding.Wav")
