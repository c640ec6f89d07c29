#!/usr/bin/env python3
"""Synthesises Kavlo's four notification sounds (16-bit mono PCM WAV)."""
import math, os, struct, sys, wave

RATE = 44100

def tone(freqs, length, volume=0.5):
    """A short chime: each (freq, start, dur) partial with a soft attack and decay."""
    n = int(RATE * length)
    out = [0.0] * n
    for f, start, dur in freqs:
        s0 = int(start * RATE)
        for i in range(int(dur * RATE)):
            if s0 + i >= n:
                break
            t = i / RATE
            env = min(1.0, t / 0.008) * math.exp(-t * 6.0 / dur)
            out[s0 + i] += env * math.sin(2 * math.pi * f * t)
    peak = max(1e-9, max(abs(x) for x in out))
    return [x / peak * volume for x in out]

SOUNDS = {
    "message.wav": tone([(880, 0.0, 0.18), (1318.5, 0.09, 0.22)], 0.34),
    "sent.wav": tone([(1046.5, 0.0, 0.12)], 0.14, 0.4),
    "friend_request.wav": tone([(659.3, 0.0, 0.16), (784, 0.12, 0.16), (988, 0.24, 0.25)], 0.52),
    "friend_added.wav": tone([(523.3, 0.0, 0.2), (659.3, 0.1, 0.2), (784, 0.2, 0.2), (1046.5, 0.3, 0.3)], 0.62),
}

def main(folder):
    for name, samples in SOUNDS.items():
        with wave.open(os.path.join(folder, name), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, s)) * 32767)) for s in samples))

if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "assets"))
