#!/usr/bin/env python3
"""Writes a short General MIDI piece for the music background class.

    make_midi.py SEED SECONDS OUT.mid

The SEED fixes everything: tempo, key, instruments (General MIDI programs:
piano, guitar, organ, strings, brass, reeds, pads), a chord progression with a
bass line and a melody, and drums for about half the seeds. Same seed, same
file, byte for byte (Python's random module is specified for a given seed).
"""
import random
import struct
import sys

TICKS = 480  # per quarter note

# General MIDI programs (0-based) grouped by family, so every piece mixes a
# chord instrument, a bass and a lead of different timbres.
CHORDS = [0, 1, 4, 16, 19, 24, 25, 48, 49, 88, 89]
BASSES = [32, 33, 34, 35, 38, 42, 58]
LEADS = [0, 11, 40, 41, 56, 60, 65, 68, 71, 73, 80, 104]
MAJOR = [0, 2, 4, 5, 7, 9, 11]
MINOR = [0, 2, 3, 5, 7, 8, 10]


def var_len(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append((n & 0x7F) | 0x80)
        n >>= 7
    return bytes(reversed(out))


def track(events):
    """events: (tick, bytes) in any order -> an MTrk chunk."""
    data = b""
    now = 0
    for tick, msg in sorted(events, key=lambda e: (e[0], e[1][0] & 0xF0 != 0x80)):
        data += var_len(tick - now) + msg
        now = tick
    data += var_len(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + data


def note(events, ch, start, length, key, vel):
    key = max(0, min(127, key))
    events.append((start, bytes([0x90 | ch, key, vel])))
    events.append((start + length, bytes([0x80 | ch, key, 0])))


def piece(seed, seconds):
    rng = random.Random(seed)
    bpm = rng.choice([70, 84, 96, 108, 120, 132, 144])
    root = 48 + rng.randrange(12)
    scale = rng.choice([MAJOR, MINOR])
    bars = max(1, int(seconds * bpm / 60 / 4) + 1)
    ev = []
    tempo = 60_000_000 // bpm
    ev.append((0, b"\xff\x51\x03" + tempo.to_bytes(3, "big")))
    for ch, prog in ((0, rng.choice(CHORDS)), (1, rng.choice(BASSES)), (2, rng.choice(LEADS))):
        ev.append((0, bytes([0xC0 | ch, prog])))
        ev.append((0, bytes([0xB0 | ch, 7, rng.randrange(80, 120)])))  # channel volume
    drums = rng.random() < 0.5
    degrees = [0, 3, 4, 5, 1, 6, 2]
    bar = 4 * TICKS
    for b in range(bars):
        t0 = b * bar
        deg = rng.choice(degrees)
        chord = [scale[(deg + i) % 7] + 12 * ((deg + i) // 7) for i in (0, 2, 4)]
        # Chord: held or struck twice.
        strikes = rng.choice([1, 2, 4])
        for s in range(strikes):
            for c in chord:
                note(ev, 0, t0 + s * bar // strikes, bar // strikes - 10, root + 12 + c, rng.randrange(50, 85))
        # Bass: root on the beats.
        for beat in range(4):
            if beat % 2 == 0 or rng.random() < 0.5:
                note(ev, 1, t0 + beat * TICKS, TICKS - 20, root - 12 + chord[0], rng.randrange(70, 100))
        # Melody: eighths and quarters from the scale, near the chord.
        t = t0
        while t < t0 + bar:
            length = rng.choice([TICKS // 2, TICKS // 2, TICKS, TICKS * 3 // 2])
            if rng.random() < 0.85:
                step = rng.choice(chord + [scale[rng.randrange(7)]])
                note(ev, 2, t, min(length, t0 + bar - t) - 10, root + 24 + step, rng.randrange(70, 110))
            t += length
        if drums:
            for eighth in range(8):
                tt = t0 + eighth * TICKS // 2
                note(ev, 9, tt, 60, 42, rng.randrange(50, 80))  # closed hi-hat
                if eighth in (0, 4):
                    note(ev, 9, tt, 60, 36, 100)  # bass drum
                if eighth in (2, 6):
                    note(ev, 9, tt, 60, 38, 90)  # snare
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS)
    return header + track(ev)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    seed, seconds, out = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
    with open(out, "wb") as f:
        f.write(piece(seed, seconds))


if __name__ == "__main__":
    main()
