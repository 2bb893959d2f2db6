"""tarnel_classifier against tarnel-classify, and its handling of arrays."""

import json
import os
import struct
import subprocess
import wave

import numpy as np
import pytest

import tarnel_classifier as tc

MODELS = os.environ.get("TARNEL_DEMO_MODELS", os.path.join(os.path.dirname(__file__), "../../models/demo"))
TOOL = os.environ.get("TARNEL_CLASSIFY_EXE", "")


def demo_clip():
    """The demo clip: 11 s of int16 at 8000 Hz."""
    with wave.open(os.path.join(MODELS, "clip.wav"), "rb") as w:
        assert w.getframerate() == 8000 and w.getsampwidth() == 2 and w.getnchannels() == 1
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.int16)


def upsampled_float(rate):
    """The clip at rate Hz as float32 (linear interpolation: any audio at that rate will do)."""
    clip = demo_clip().astype(np.float64) / 32768.0
    t = np.arange(int(len(clip) * rate / 8000)) * (8000.0 / rate)
    return np.interp(t, np.arange(len(clip)), clip).astype(np.float32)


def write_float_wav(path, samples, rate):
    """A mono 32-bit float WAV file (the wave module writes only integer PCM)."""
    data = samples.astype("<f4").tobytes()
    fmt = struct.pack("<HHIIHH", 3, 1, rate, rate * 4, 4, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def tool_json(path):
    out = subprocess.run([TOOL, "--json", "--models", MODELS, path], check=True, capture_output=True, text=True)
    lines = [json.loads(line) for line in out.stdout.splitlines()]
    segments = [(j["start"], j["end"]) for j in lines if j["type"] == "segment"]
    blocks = [j for j in lines if j["type"] == "block"]
    return segments, blocks


def push_in_random_pieces(stream, samples, seed, largest):
    rng = np.random.default_rng(seed)
    segments, blocks = [], []
    at = 0
    while at < len(samples):
        n = int(rng.integers(1, largest + 1))
        stream.push(samples[at:at + n])
        segments += stream.segments()
        blocks += stream.blocks()
        at += n
    stream.flush()
    return segments + stream.segments(), blocks + stream.blocks()


def assert_same_as_tool(segments, blocks, tool_segments, tool_blocks):
    assert [(round(s.start_seconds, 3), round(s.end_seconds, 3)) for s in segments] == tool_segments
    assert [b.speech_frames for b in blocks] == [j["speech_frames"] for j in tool_blocks]
    assert [b.frames for b in blocks] == [j["frames"] for j in tool_blocks]
    for b, j in zip(blocks, tool_blocks):
        if j["overall_dbfs"] is not None:
            assert b.overall_dbfs == pytest.approx(j["overall_dbfs"], abs=0.01)


@pytest.mark.skipif(not TOOL, reason="tarnel-classify is not built")
def test_48k_float_in_random_pieces_matches_tarnel_classify(tmp_path):
    rate = 48000
    audio = upsampled_float(rate)
    path = str(tmp_path / "clip48k.wav")
    write_float_wav(path, audio, rate)
    tool_segments, tool_blocks = tool_json(path)
    assert tool_segments

    for seed in (1, 2):
        stream = tc.Stream(MODELS, rate)
        segments, blocks = push_in_random_pieces(stream, audio, seed, 20000)
        assert_same_as_tool(segments, blocks, tool_segments, tool_blocks)
        assert all(s.start_sample == round(s.start_seconds * rate) for s in segments)

    segments, blocks = tc.classify_file(path, MODELS)
    assert_same_as_tool(segments, blocks, tool_segments, tool_blocks)


def test_sample_types_give_the_same_results():
    pcm = demo_clip()
    results = []
    for samples in (pcm, pcm.astype(np.float32) / 32768.0, pcm.astype(np.float64) / 32768.0):
        stream = tc.Stream(MODELS, 8000, block_frames=30)
        segments, blocks = push_in_random_pieces(stream, samples, 7, 3000)
        results.append(([(s.first_frame, s.end_frame) for s in segments],
                         [(b.speech_frames, b.leading_class) for b in blocks]))
    assert results[0][0]
    assert results[1] == results[0]
    assert results[2] == results[0]
    # A strided view is copied, not misread.
    stream = tc.Stream(MODELS, 16000, block_frames=30)
    doubled = np.repeat(pcm, 2)
    segments, _ = push_in_random_pieces(stream, np.stack([doubled, doubled], axis=1)[:, 0], 7, 3000)
    assert segments


def test_refusals_say_why():
    stream = tc.Stream(MODELS, 44100)
    assert stream.rate == 44100
    assert len(stream.class_names) > 0
    with pytest.raises(ValueError):
        stream.push(np.zeros((10, 2), dtype=np.int16))
    with pytest.raises(TypeError):
        stream.push(np.zeros(10, dtype=np.int32))
    stream.flush()
    with pytest.raises(tc.StreamError):
        stream.push(np.zeros(10, dtype=np.int16))
    stream.reset()
    stream.push(np.zeros(10, dtype=np.int16))
    with pytest.raises(tc.StreamError) as bad_rate:
        tc.Stream(MODELS, 500)
    assert bad_rate.value.status == 20
    with pytest.raises(tc.StreamError):
        tc.Stream("/nonexistent/models", 8000)
    with pytest.raises(RuntimeError):
        tc.classify_file("/nonexistent/file.wav", MODELS)


def test_sensitivity_levels_call_fewer_frames_speech():
    clip = demo_clip()
    speech = []
    for level in (0, 1, 2, 3):
        stream = tc.Stream(MODELS, 8000, sensitivity=level)
        assert stream.sensitivity == level
        stream.push(clip)
        stream.flush()
        speech.append(sum(b.speech_frames for b in stream.blocks()))
    assert all(a >= b for a, b in zip(speech, speech[1:])), speech
    assert speech[0] > speech[3]
    default = tc.Stream(MODELS, 8000)
    assert default.sensitivity is None
    default.sensitivity = 3
    default.reset()
    assert default.sensitivity == 3
    with pytest.raises(ValueError):
        tc.Stream(MODELS, 8000, sensitivity=4)


def test_levels_are_dbfs():
    rate = 16000
    t = np.arange(rate * 3) / rate
    sine = (0.5 * np.sin(2 * np.pi * 1000 * t)).astype(np.float32)
    stream = tc.Stream(MODELS, rate)
    stream.push(sine)
    stream.flush()
    blocks = stream.blocks()
    # rms 0.5 / sqrt(2) of full scale: -9.03 dBFS.
    assert blocks[1].level_dbfs == pytest.approx(20 * np.log10(0.5 / np.sqrt(2)), abs=0.1)
    assert np.isnan(blocks[0].nonspeech_dbfs)
