import pytest

from tonalyx import Key


@pytest.mark.parametrize("code, name, sharps, camelot, open_key, tonic", [
    (0, "A major", "A major", "11B", "4d", "A"),
    (1, "A minor", "A minor", "8A", "1m", "A"),
    (6, "C major", "C major", "8B", "1d", "C"),
    (9, "C♯ minor", "C♯ minor", "12A", "5m", "C♯"),
    (8, "D♭ major", "C♯ major", "3B", "8d", "D♭"),
    (13, "E♭ minor", "D♯ minor", "2A", "7m", "E♭"),
    (18, "G♭ major", "F♯ major", "2B", "7d", "G♭"),
    (19, "F♯ minor", "F♯ minor", "11A", "4m", "F♯"),
    (23, "G♯ minor", "G♯ minor", "1A", "6m", "G♯"),
    (3, "B♭ minor", "A♯ minor", "3A", "8m", "B♭"),
])
def test_key_names_in_every_notation(code, name, sharps, camelot, open_key, tonic):
    key = Key(code)
    assert (key.name, key.sharps_name, key.camelot, key.open_key, key.tonic) == \
        (name, sharps, camelot, open_key, tonic)
    assert key.is_minor == (code % 2 == 1)
    assert str(key) == name
    assert [key.notation(kind) for kind in ("standard", "sharps", "camelot", "openkey")] == \
        [name, sharps, camelot, open_key]


def test_wheel_positions_are_distinct_and_relative_keys_share_a_number():
    keys = [Key(code) for code in range(24)]
    assert len({k.camelot for k in keys}) == 24
    assert len({k.open_key for k in keys}) == 24
    for major in keys[0::2]:
        # The relative minor lies three semitones below the major tonic.
        relative_minor = Key((major.code + 2 * 9) % 24 + 1)
        assert major.camelot[:-1] == relative_minor.camelot[:-1]
        assert major.open_key[:-1] == relative_minor.open_key[:-1]


def test_silence_is_its_own_value():
    silence = Key(24)
    assert silence == Key.SILENCE and silence.is_silence
    assert (silence.name, silence.camelot, silence.open_key, silence.tonic) == \
        ("silence", None, None, None)
    assert not silence.is_minor
    assert silence.notation("camelot") == "silence"


@pytest.mark.parametrize("code", [-1, -2, 25, 6.0, "6"])
def test_codes_outside_the_table_are_refused(code):
    with pytest.raises(ValueError):
        Key(code)


def test_unknown_notation_is_refused():
    with pytest.raises(ValueError, match="openkey"):
        Key(0).notation("solfege")
