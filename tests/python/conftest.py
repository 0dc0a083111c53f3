"""Shared fixtures: the public GIF corpus, read in place, never copied."""
import os
import pathlib

import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]
CORPUS = pathlib.Path(os.environ.get("RUVGIF_CORPUS_DIR", REPO.parent / "shared" / "corpus"))
# ON (as CI sets it): a missing corpus fails the run instead of skipping tests.
REQUIRE_CORPUS = os.environ.get("RUVGIF_REQUIRE_CORPUS", "OFF").upper() in ("ON", "1", "YES")


def pytest_configure(config):
    if REQUIRE_CORPUS and not (CORPUS / "MANIFEST.md").is_file():
        raise pytest.UsageError(f"RUVGIF_REQUIRE_CORPUS=ON but there is no GIF corpus at {CORPUS}")


def manifest_rows():
    """(file, mark) for every GIF the corpus manifest lists; empty when the
    corpus is absent."""
    manifest = CORPUS / "MANIFEST.md"
    if not manifest.is_file():
        return []
    rows = []
    for line in manifest.read_text(encoding="utf-8").splitlines():
        cells = [c.strip() for c in line.split("|")]
        if len(cells) > 4 and cells[1].endswith(".gif"):
            rows.append((cells[1], cells[4]))
    return rows


def clean_files():
    return [name for name, mark in manifest_rows() if not mark]


def corpus_params(names):
    """Test parameters over corpus files, or one skipped case that says why."""
    if not names:
        return [pytest.param(None, marks=pytest.mark.skip(reason=f"no GIF corpus at {CORPUS}"))]
    return names


def corpus_path(name):
    return CORPUS / name
