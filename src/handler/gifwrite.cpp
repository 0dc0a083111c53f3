// GifWrite: one complete GIF stream from the host's bottom-up buffer, or, in
// an animation, the next frame of the file that GifClose ends.
#include <algorithm>
#include <bit>
#include <cstring>

#include "handler/gifdiff.h"
#include "handler/gifhandler.h"
#include "handler/lzwencode.h"
#include "handler/ruvexport.h"
#include "handler/ruvqattr.h"
#include "platform/qkmem.h"
#include "ruvgif.h"
#include "trace/trace.h"
#include "xio/xiobase.h"

namespace {

constexpr const char *kSource = "ruvgif.c";

// The screen and image descriptors carry 16-bit sizes.
constexpr uint32_t kMaxSide = 65535;

// Signature, screen descriptor, the largest global table, the loop extension.
constexpr size_t kMaxFileHead = 6 + 7 + 3 * 256 + 19;
// Graphic control extension, image descriptor, the largest local table and
// the minimum code size byte.
constexpr size_t kMaxFrameHead = 8 + 10 + 3 * 256 + 1;

constexpr uint8_t kTrailer[2] = {0x00, 0x3B};  // block terminator, trailer
constexpr int32_t kGifLimitAsGiflib = 4095;

// The pixel count trial encoders are started with: any count gives the same
// codes, and a small one gets tables that are quick to set up, which matters
// when up to three of them start for every frame.
constexpr size_t kTrialPixels = 4096;
constexpr uint8_t kLoopExtension[16] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C',
                                        'A',  'P',  'E',  '2', '.', '0', 0x03, 0x01};

// What one frame goes out as.
struct FRAMEPLAN {
  GIFROWMAP map;         // the part of the host's frame and the indices replaced
  uint32_t ulCodeSize;   // LZW minimum code size
  uint32_t cPixelBits;   // the values the encoder gets are below 2^cPixelBits
  int32_t lTransparent;  // the transparent index written, -1 none
  uint32_t cLocalBits;   // local table of 2^cLocalBits entries; 0: the global table
  const uint32_t *pulLocal;  // its colours; null: the frame's colour map
};

// The colours of a frame renumbered into a table of their own.
struct GIFRENUMBER {
  uint8_t abIndex[256];   // new index of each of the frame's indices
  uint32_t aColors[256];  // the new table
};

// The frame being written.
struct FRAMEJOB {
  GIFHANDLER *pGif;
  GIFFRAMESRC src;
  uint32_t aColors[256];  // the frame's colour map, as aColorTable holds it
  uint32_t aOpaque[256];  // the same as drawn colours: 0xFF000000 | 0xRRGGBB
  uint32_t ulLeft, ulTop;  // the frame's place on the screen
  bool fFirst;             // the file's head goes out with this frame
  bool fGif89a;            // the file's version
  bool fWrote;             // bytes of this frame went to the stream
};

uint8_t *Put16(uint8_t *pb, uint32_t ulValue) noexcept {
  pb[0] = static_cast<uint8_t>(ulValue);
  pb[1] = static_cast<uint8_t>(ulValue >> 8);
  return pb + 2;
}

uint8_t *PutTable(uint8_t *pb, const uint32_t *pulColors, uint32_t cBits) noexcept {
  for (uint32_t i = 0; i < 1u << cBits; ++i) {
    *pb++ = static_cast<uint8_t>(pulColors[i] >> 16);
    *pb++ = static_cast<uint8_t>(pulColors[i] >> 8);
    *pb++ = static_cast<uint8_t>(pulColors[i]);
  }
  return pb;
}

// Bits of a table that holds index ulMax (at least 1).
uint32_t BitsFor(uint32_t ulMax) noexcept {
  return std::max<uint32_t>(1, static_cast<uint32_t>(std::bit_width(ulMax)));
}

// The colour map a frame carries: the one set through the colour map
// attribute, else a grey ramp of 2^b entries.
void FrameColors(const GIFHANDLER *pGif, uint32_t b, uint32_t *pulColors) noexcept {
  const uint32_t cEntries = 1u << b;
  for (uint32_t i = 0; i < 256; ++i) {
    if (pGif->fColorMapSet) {
      pulColors[i] = pGif->aColorTable[i] & 0xFFFFFF;
    } else {
      pulColors[i] = i < cEntries ? (i * 255 / (cEntries - 1)) * 0x010101u : 0;
    }
  }
}

size_t BuildFileHead(const FRAMEJOB &job, uint8_t *pbHead) noexcept {
  const GIFHANDLER *pGif = job.pGif;
  const GIFANIMWRITE &a = pGif->anim;
  const uint32_t g = a.cGlobalBits;
  uint8_t *pb = pbHead;
  std::memcpy(pb, job.fGif89a ? "GIF89a" : "GIF87a", 6);
  pb = Put16(pb + 6, a.ulFileWidth);
  pb = Put16(pb, a.ulFileHeight);
  *pb++ = g != 0 ? static_cast<uint8_t>(0x80 | (g - 1) << 4 | (g - 1))  // global table of 2^g
                 : static_cast<uint8_t>((job.src.ulBpp - 1) << 4);
  *pb++ = 0;  // background colour
  *pb++ = 0;  // aspect ratio
  if (g != 0) pb = PutTable(pb, a.aGlobal, g);
  if (a.fLoop) {
    std::memcpy(pb, kLoopExtension, sizeof kLoopExtension);
    pb = Put16(pb + sizeof kLoopExtension, a.ulLoopCount);
    *pb++ = 0;
  }
  return static_cast<size_t>(pb - pbHead);
}

size_t BuildFrameHead(const FRAMEJOB &job, const FRAMEPLAN &plan, uint8_t *pbHead) noexcept {
  const GIFHANDLER *pGif = job.pGif;
  const GIFANIMWRITE &a = pGif->anim;
  uint8_t *pb = pbHead;
  if (job.fGif89a && (plan.lTransparent >= 0 || a.ulDelay != 0 || a.ulDisposal != 0)) {
    *pb++ = 0x21;
    *pb++ = 0xF9;
    *pb++ = 0x04;
    *pb++ = static_cast<uint8_t>(a.ulDisposal << 2 | (plan.lTransparent >= 0 ? 1 : 0));
    pb = Put16(pb, a.ulDelay);
    *pb++ = plan.lTransparent >= 0 ? static_cast<uint8_t>(plan.lTransparent) : 0;
    *pb++ = 0;
  }
  const GIFRECT &r = plan.map.rect;
  *pb++ = 0x2C;
  pb = Put16(pb, job.ulLeft + r.ulLeft);
  pb = Put16(pb, job.ulTop + r.ulTop);
  pb = Put16(pb, r.ulWidth);
  pb = Put16(pb, r.ulHeight);
  const uint32_t l = plan.cLocalBits;
  *pb++ = static_cast<uint8_t>((l != 0 ? 0x80 | (l - 1) : 0) | (pGif->fInterlaced ? 0x40 : 0));
  if (l != 0) pb = PutTable(pb, plan.pulLocal != nullptr ? plan.pulLocal : job.aColors, l);
  *pb++ = static_cast<uint8_t>(plan.ulCodeSize);
  return static_cast<size_t>(pb - pbHead);
}

// 0 when the frame can use the global table for values below 2^cBits (all
// of them, or with pUsed only those in the set), else cBits for a local one.
uint32_t LocalBits(const FRAMEJOB &job, uint32_t cBits, const GIFINDEXSET *pUsed) noexcept {
  const GIFANIMWRITE &a = job.pGif->anim;
  if (a.fLocalTable || a.cGlobalBits == 0 || cBits > a.cGlobalBits) return cBits;
  for (uint32_t i = 0; i < 1u << cBits; ++i) {
    if ((pUsed == nullptr || pUsed->Has(i)) && job.aColors[i] != a.aGlobal[i]) return cBits;
  }
  return 0;
}

// A plan for the values of pUsed and an optional transparent index.
FRAMEPLAN PlanFor(const FRAMEJOB &job, const GIFRECT &rect, const GIFINDEXSET &used,
                  int32_t lTransparent) noexcept {
  FRAMEPLAN plan{};
  plan.map = GIFROWMAP{rect, lTransparent, -1, nullptr, nullptr};
  plan.lTransparent = lTransparent;
  const uint32_t k = BitsFor(std::max<uint32_t>(used.Highest(), std::max(lTransparent, 0)));
  plan.cPixelBits = k;
  plan.ulCodeSize = std::max<uint32_t>(k, 2);
  plan.cLocalBits = LocalBits(job, k, &used);
  return plan;
}

// The transparent index of a minimized whole frame: every minimized frame
// keeps the host's, moved to the lowest index not drawn; but not on a frame
// disposed to the background, whose rectangle some decoders fill with that
// very index.
int32_t MinimizedTransparency(const FRAMEJOB &job, const GIFFRAMEUSE &use) noexcept {
  const GIFANIMWRITE &a = job.pGif->anim;
  if (job.src.lTransparent < 0 || (a.fAnimation && a.ulDisposal == 2)) return job.src.lTransparent;
  return static_cast<int32_t>(use.drawn.LowestFree());
}

// The whole frame: as designed, or (minimized) with the smallest code size
// and table that hold the indices in use.
FRAMEPLAN PlanWhole(const FRAMEJOB &job, const GIFFRAMEUSE *pUse) noexcept {
  const GIFFRAMESRC &src = job.src;
  const GIFRECT rect{0, 0, src.ulWidth, src.ulHeight};
  if (pUse != nullptr) {
    const int32_t lTransparent = MinimizedTransparency(job, *pUse);
    GIFINDEXSET used = pUse->drawn;
    // Where the index is the host's own, so is its colour: decoders that fill
    // with the index show that colour once a frame without transparency follows.
    if (lTransparent >= 0 && lTransparent == src.lTransparent) used.Add(static_cast<uint32_t>(lTransparent));
    return PlanFor(job, rect, used, lTransparent);
  }
  FRAMEPLAN plan{};
  plan.map = GIFROWMAP{rect, src.lTransparent, -1, nullptr, nullptr};
  plan.lTransparent = src.lTransparent;
  plan.cPixelBits = src.ulBpp;
  plan.ulCodeSize = std::max<uint32_t>(src.ulBpp, 2);
  plan.cLocalBits = LocalBits(job, src.ulBpp, nullptr);
  return plan;
}

// The global table of a file, from its first frame.
void SetGlobalTable(const FRAMEJOB &job, const GIFFRAMEUSE *pUse) noexcept {
  GIFANIMWRITE &a = job.pGif->anim;
  std::memcpy(a.aGlobal, job.aColors, sizeof a.aGlobal);
  if (a.fLocalTable) {
    a.cGlobalBits = 0;
  } else if (pUse != nullptr) {
    const int32_t lTransparent = MinimizedTransparency(job, *pUse);
    a.cGlobalBits = BitsFor(std::max<uint32_t>(pUse->drawn.Highest(), std::max(lTransparent, 0)));
  } else {
    a.cGlobalBits = job.src.ulBpp;
  }
}

uint32_t *CanvasAt(const FRAMEJOB &job, uint32_t x, uint32_t y) noexcept {
  const GIFANIMWRITE &a = job.pGif->anim;
  return a.pulCanvas + (size_t{job.ulTop} + y) * a.ulFileWidth + job.ulLeft + x;
}

// Rows of one frame, each from the host's row through every plan's map into
// its encoder; progress after each row. Ends at the first failed write or
// when the callback asks to stop. All plans share one rectangle. Without
// fProgress the rows are coded again and count no further.
QKRC EncodeRows(const FRAMEJOB &job, const FRAMEPLAN *pPlans, GIFENCODER *const *ppEnc, int cEnc,
                uint8_t *pbScratch, bool fProgress = true) noexcept {
  GIFHANDLER *pGif = job.pGif;
  const GIFRECT &rect = pPlans[0].map.rect;
  RUVPROGRESS &progress = pGif->hdr.progress;
  // Rows as written, and the other values of pixels with a choice, go behind
  // the unpacked host row; without buffers (8-bit rows written as they are)
  // there are none.
  uint8_t *apbOut[kGifTrials] = {};
  uint8_t *apbOr[kGifTrials] = {};
  if (pbScratch != nullptr) {
    const size_t cbRow = size_t{job.src.ulWidth} + 8;
    for (size_t i = 0; i < kGifTrials; ++i) {
      apbOut[i] = pbScratch + cbRow * (i + 1);
      apbOr[i] = pbScratch + cbRow * (i + 1 + kGifTrials);
    }
  }
  const bool fInterlaced = pGif->fInterlaced != 0;
  uint32_t iPass = 0;
  for (uint32_t r = 0; r < rect.ulHeight; r = GifNextRow(r, &iPass, rect.ulHeight, fInterlaced)) {
    const uint8_t *pbFrameRow = GifSourceRow(job.src, rect.ulTop + r, pbScratch);
    const uint32_t *pulBelow =
        pGif->anim.pulCanvas != nullptr ? CanvasAt(job, 0, rect.ulTop + r) : nullptr;
    for (int i = 0; i < cEnc; ++i) {
      const GIFROWMAP &map = pPlans[i].map;
      if (map.pbOwn != nullptr) {
        GifMapChoiceRow(job.src, map, pbFrameRow, pulBelow, apbOut[i], apbOr[i]);
        GifEncoderAddChoice(ppEnc[i], apbOut[i], apbOr[i], rect.ulWidth);
      } else {
        GifEncoderAddPixels(ppEnc[i], GifMapRow(job.src, map, pbFrameRow, pulBelow, apbOut[i]),
                            rect.ulWidth);
      }
      if (ppEnc[i]->rcWrite != QK_OK) return ppEnc[i]->rcWrite;
    }
    if (!fProgress) continue;
    ++progress.ulDone;
    if (progress.pfnProgress != nullptr) progress.ulStop = progress.pfnProgress(&progress);
    if (progress.ulStop != 0) return RUVERR_CANCELED;
  }
  return QK_OK;
}

// Minimized data clear the table one code before it is full, as giflib does:
// the same codes as giflib's for the same pixels and code size, so never a
// byte more; the designed clear at 4096 codes stays the default.
void SetTableLimit(const FRAMEJOB &job, GIFENCODER *pEnc) noexcept {
  if (job.pGif->anim.fMinimize) pEnc->ulTableLimit = kGifLimitAsGiflib;
}

void StartProgress(GIFHANDLER *pGif, uint32_t ulRows) noexcept {
  pGif->hdr.progress.ulDone = 0;
  pGif->hdr.progress.ulTotal = ulRows;
  pGif->hdr.progress.ulStop = 0;
}

// Room for the host's row unpacked and two rows as written for each trial.
QkHookPtr<uint8_t> RowBuffers(uint32_t ulWidth) noexcept {
  return QkHookPtr<uint8_t>(
      static_cast<uint8_t *>(QkMemQueryHooks()->pfnAlloc((1 + 2 * kGifTrials) * (ulWidth + 8))));
}

QKRC Put(FRAMEJOB &job, const void *pb, size_t cb) noexcept {
  job.fWrote = true;
  return XioWrite(job.pGif->hXio, pb, static_cast<int32_t>(cb), nullptr);
}

// A frame written straight to the stream as its rows are coded. Without an
// animation the encoder starts after the head, as designed (a failed start
// leaves the head on the stream); in an animation before it, so a start that
// fails leaves the file as it was.
QKRC WriteDirect(FRAMEJOB &job, const FRAMEPLAN &plan) noexcept {
  GIFHANDLER *pGif = job.pGif;
  const bool fAnimation = pGif->anim.fAnimation != 0;
  uint8_t abHead[kMaxFileHead + kMaxFrameHead];
  size_t cbHead = job.fFirst ? BuildFileHead(job, abHead) : 0;
  cbHead += BuildFrameHead(job, plan, abHead + cbHead);
  const bool fRemap = job.src.lTransparent >= 0 && plan.map.lTo != job.src.lTransparent;
  const bool fBuffers = job.src.ulBpp != 8 || fRemap;
  GIFENCODER &enc = pGif->encoder;
  QkHookPtr<uint8_t> pbRows;
  const auto start = [&] {
    if (fBuffers) {
      pbRows = RowBuffers(job.src.ulWidth);
      if (!pbRows) return RUVERR_NO_MEMORY;
    }
    if (GifEncoderStart(&enc, static_cast<int32_t>(plan.ulCodeSize) + 1,
                        static_cast<int32_t>(plan.cPixelBits),
                        size_t{job.src.ulWidth} * job.src.ulHeight) != QK_OK) {
      return RUVERR_NO_MEMORY;
    }
    SetTableLimit(job, &enc);
    return QK_OK;
  };
  if (fAnimation && start() != QK_OK) return RUVERR_NO_MEMORY;
  QKRC rc = Put(job, abHead, cbHead);
  if (rc == QK_OK && !fAnimation && start() != QK_OK) return RUVERR_NO_MEMORY;
  if (rc != QK_OK) {
    if (fAnimation) GifEncoderFinish(&enc);
    return rc;
  }
  StartProgress(pGif, job.src.ulHeight);
  GIFENCODER *const pEnc = &enc;
  rc = EncodeRows(job, &plan, &pEnc, 1, pbRows.get());
  // The encoder is finished after a cancel too; a failed write wins.
  const QKRC rcFinish = GifEncoderFinish(&enc);
  if (rcFinish != QK_OK) rc = rcFinish;
  if (rc != QK_OK) return rc;
  return Put(job, kTrailer, fAnimation ? 1 : 2);
}

// The plan with the indices in use (and its transparent index) renumbered
// from 0 into a local table of their own, when that needs fewer bits.
bool Renumber(const FRAMEJOB &job, const FRAMEPLAN &plan, const GIFINDEXSET &used,
              GIFRENUMBER *pRenumber, FRAMEPLAN *pOut) noexcept {
  uint32_t cColors = 0;
  for (uint32_t i = 0; i < 256; ++i) {
    if (used.Has(i)) {
      pRenumber->abIndex[i] = static_cast<uint8_t>(cColors);
      pRenumber->aColors[cColors++] = job.aColors[i];
    }
  }
  const uint32_t ulTransparent = cColors;
  if (plan.lTransparent >= 0) {
    pRenumber->abIndex[plan.lTransparent] = static_cast<uint8_t>(cColors);
    pRenumber->aColors[cColors++] = 0;
  }
  const uint32_t k = BitsFor(cColors > 0 ? cColors - 1 : 0);
  if (k >= plan.cPixelBits) return false;
  for (uint32_t i = cColors; i < 1u << k; ++i) pRenumber->aColors[i] = 0;
  *pOut = plan;
  pOut->map.pbRemap = pRenumber->abIndex;
  pOut->lTransparent = plan.lTransparent >= 0 ? static_cast<int32_t>(ulTransparent) : -1;
  pOut->cPixelBits = k;
  pOut->ulCodeSize = std::max<uint32_t>(k, 2);
  pOut->cLocalBits = k;
  pOut->pulLocal = pRenumber->aColors;
  return true;
}

// Lets the unchanged pixels of a plan that marks them transparent keep
// their own index where the table written shows its colour there (used:
// the indices a renumbered plan maps), so the encoder can take whichever
// value makes the longer string.
void AllowOwnIndices(const FRAMEJOB &job, const GIFINDEXSET &used, FRAMEPLAN *pPlan,
                     uint8_t *pbOwn) noexcept {
  const GIFANIMWRITE &a = job.pGif->anim;
  const uint8_t *pbRemap = pPlan->map.pbRemap;
  const auto bUnchanged = static_cast<uint8_t>(pPlan->lTransparent);
  for (uint32_t v = 0; v < 256; ++v) {
    bool fOwn = static_cast<int32_t>(v) != job.src.lTransparent;
    if (pbRemap != nullptr) {
      fOwn = fOwn && used.Has(v);
    } else {
      fOwn = fOwn && v < 1u << pPlan->cPixelBits &&
             (pPlan->cLocalBits != 0 || a.aGlobal[v] == job.aColors[v]);
    }
    pbOwn[v] = fOwn ? (pbRemap != nullptr ? pbRemap[v] : static_cast<uint8_t>(v)) : bUnchanged;
  }
  pPlan->map.pbOwn = pbOwn;
}

// The ways of writing a frame that changes only part of the canvas, within
// the smallest rectangle of the changes: every unchanged pixel transparent
// (when an index is free for it), the same with the colours in use
// renumbered into a small local table (when that takes fewer bits), and the
// frame's own pixels (when they can differ).
int PlanChanges(const FRAMEJOB &job, const GIFFRAMEDIFF &diff, GIFRENUMBER *pRenumber,
                uint8_t (*pabOwn)[256], FRAMEPLAN *pPlans) noexcept {
  int cPlans = 0;
  // Some decoders fill the screen before the first frame, and the rectangle
  // of a frame disposed to the background, with the transparent index when
  // the next frame has one, else with the background colour. Such a frame
  // has a transparent index exactly when the host's has; any other gets one
  // when it helps.
  const bool fHostTransparent = job.src.lTransparent >= 0;
  const bool fMirror = job.fFirst || job.pGif->anim.ulPrevDisposal == 2;
  if (diff.changed.ulWidth == 0) {  // nothing changes: one pixel keeps the frame
    const GIFRECT pixel{0, 0, 1, 1};
    if (fMirror && !fHostTransparent) {  // the pixel as it is
      pPlans[0] = PlanFor(job, pixel, diff.whole.drawn, -1);
    } else {
      pPlans[0] = PlanFor(job, pixel, GIFINDEXSET{}, 0);
      pPlans[0].map.lUnchanged = 0;
    }
    return 1;
  }
  const uint32_t ulFree = diff.changedIndices.LowestFree();
  const bool fUnchanged = diff.fTransparentInRect || diff.fSameDrawnInRect;
  if (ulFree < 256 && (fHostTransparent || !fMirror || !fUnchanged)) {
    const int32_t lTransparent =
        fUnchanged || fHostTransparent ? static_cast<int32_t>(ulFree) : -1;
    pPlans[cPlans] = PlanFor(job, diff.changed, diff.changedIndices, lTransparent);
    pPlans[cPlans].map.lUnchanged = lTransparent;
    ++cPlans;
    if (Renumber(job, pPlans[cPlans - 1], diff.changedIndices, pRenumber, &pPlans[cPlans])) ++cPlans;
    if (lTransparent >= 0) {
      for (int i = 0; i < cPlans; ++i) AllowOwnIndices(job, diff.changedIndices, &pPlans[i], pabOwn[i]);
    }
  }
  if (diff.fSameDrawnInRect || cPlans == 0) {
    const int32_t lTo =
        fHostTransparent ? static_cast<int32_t>(diff.drawnInRect.LowestFree()) : -1;
    pPlans[cPlans++] = PlanFor(job, diff.changed, diff.drawnInRect, lTo);
  }
  return cPlans;
}

// Codes the plans side by side into the trial sinks from iSink on; the
// first pass over a frame's rows reports progress.
QKRC CodeTrials(FRAMEJOB &job, const FRAMEPLAN *pPlans, int cPlans, int iSink, uint8_t *pbRows,
                bool fFirstPass) noexcept {
  GIFHANDLER *pGif = job.pGif;
  GIFANIMWRITE &a = pGif->anim;
  GIFENCODER *apEnc[kGifTrials] = {&a.aTrial[0], &a.aTrial[1], &a.aTrial[2]};
  const GIFRECT &rect = pPlans[0].map.rect;
  int cStarted = 0;
  QKRC rc = QK_OK;
  for (; cStarted < cPlans && rc == QK_OK; ++cStarted) {
    GIFMEMSINK &sink = a.aSink[iSink + cStarted];
    if (GifMemSinkReset(&sink) != QK_OK) {
      rc = RUVERR_NO_MEMORY;
      break;
    }
    a.aTrial[cStarted].hXio = sink.hXio;
    if (GifEncoderStart(apEnc[cStarted], static_cast<int32_t>(pPlans[cStarted].ulCodeSize) + 1,
                        static_cast<int32_t>(pPlans[cStarted].cPixelBits),
                        std::min<size_t>(size_t{rect.ulWidth} * rect.ulHeight, kTrialPixels)) != QK_OK) {
      rc = RUVERR_NO_MEMORY;
      break;
    }
    SetTableLimit(job, apEnc[cStarted]);
  }
  if (rc == QK_OK) {
    if (fFirstPass) StartProgress(pGif, rect.ulHeight);
    rc = EncodeRows(job, pPlans, apEnc, cPlans, pbRows, fFirstPass);
  }
  for (int i = 0; i < cStarted; ++i) {
    // The memory stream fails only for want of memory.
    if (GifEncoderFinish(apEnc[i]) != QK_OK && rc == QK_OK) rc = RUVERR_NO_MEMORY;
  }
  return rc;
}

// Codes the plans side by side into memory, each unchanged pixel one way,
// then the smallest again with the choice of the two ways where it has one
// (the choice coder is the slower: once a frame is enough), and writes the
// smallest result.
QKRC WriteSmallest(FRAMEJOB &job, const FRAMEPLAN *pPlans, int cPlans) noexcept {
  GIFHANDLER *pGif = job.pGif;
  GIFANIMWRITE &a = pGif->anim;
  QkHookPtr<uint8_t> pbRows = RowBuffers(job.src.ulWidth);
  if (!pbRows) return RUVERR_NO_MEMORY;
  const GIFRECT &rect = pPlans[0].map.rect;
  FRAMEPLAN aOneWay[kGifTrials];
  for (int i = 0; i < cPlans; ++i) {
    aOneWay[i] = pPlans[i];
    aOneWay[i].map.pbOwn = nullptr;
  }
  QKRC rc = CodeTrials(job, aOneWay, cPlans, 0, pbRows.get(), true);
  if (rc != QK_OK) return rc;

  uint8_t abHead[kMaxFileHead + kMaxFrameHead];
  size_t cbBest = SIZE_MAX;
  int iBest = 0;
  for (int i = 0; i < cPlans; ++i) {
    const size_t cb = BuildFrameHead(job, pPlans[i], abHead) + a.aSink[i].cbData;
    if (cb < cbBest) {
      cbBest = cb;
      iBest = i;
    }
  }
  int iSink = iBest;
  if (pPlans[iBest].map.pbOwn != nullptr) {
    rc = CodeTrials(job, &pPlans[iBest], 1, kGifTrials, pbRows.get(), false);
    if (rc != QK_OK) return rc;
    if (a.aSink[kGifTrials].cbData < a.aSink[iBest].cbData) iSink = kGifTrials;
  }
  size_t cbHead = job.fFirst ? BuildFileHead(job, abHead) : 0;
  cbHead += BuildFrameHead(job, pPlans[iBest], abHead + cbHead);
  rc = Put(job, abHead, cbHead);
  if (rc == QK_OK) rc = Put(job, a.aSink[iSink].pbData, a.aSink[iSink].cbData);
  if (rc == QK_OK) rc = Put(job, kTrailer, 1);
  if (rc != QK_OK) return rc;
  // The frame is kept on the canvas (disposal 0 or 1) or restored away (3).
  if (a.ulDisposal < 2) {
    for (uint32_t y = rect.ulTop; y < rect.ulTop + rect.ulHeight; ++y) {
      GifDrawRow(job.src, GifSourceRow(job.src, y, pbRows.get()), rect.ulLeft, rect.ulWidth,
                 CanvasAt(job, 0, y));
    }
  }
  return QK_OK;
}

// Without an animation: one complete file for this frame.
QKRC WriteFile(FRAMEJOB &job) noexcept {
  GIFHANDLER *pGif = job.pGif;
  GIFFRAMEUSE use{};
  const GIFFRAMEUSE *pUse = nullptr;
  if (pGif->anim.fMinimize) {
    QkHookPtr<uint8_t> pbRow = RowBuffers(job.src.ulWidth);
    if (!pbRow) return RUVERR_NO_MEMORY;
    GifScanFrame(job.src, pbRow.get(), &use);
    pUse = &use;
  }
  SetGlobalTable(job, pUse);
  return WriteDirect(job, PlanWhole(job, pUse));
}

// In an animation: the next frame; the file's head goes with the first.
QKRC WriteFrame(FRAMEJOB &job) noexcept {
  GIFHANDLER *pGif = job.pGif;
  GIFANIMWRITE &a = pGif->anim;
  if (job.fFirst && a.fMinimize && a.pulCanvas == nullptr &&
      uint64_t{a.ulFileWidth} * a.ulFileHeight <= kGifCanvasMaxPixels) {
    a.pulCanvas = static_cast<uint32_t *>(
        QkMemAlloc(std::max<uint32_t>(1, a.ulFileWidth * a.ulFileHeight) * 4));
    if (a.pulCanvas == nullptr) return RUVERR_NO_MEMORY;
  }
  const GIFFRAMESRC &src = job.src;
  const bool fDiff = a.pulCanvas != nullptr && a.ulDisposal != 2 && src.ulWidth != 0 &&
                     src.ulHeight != 0;
  GIFFRAMEDIFF diff{};
  const GIFFRAMEUSE *pUse = nullptr;
  if (a.fMinimize) {
    QkHookPtr<uint8_t> pbRow = RowBuffers(src.ulWidth);
    if (!pbRow) return RUVERR_NO_MEMORY;
    if (fDiff) {
      GifDiffFrame(src, CanvasAt(job, 0, 0), a.ulFileWidth, pbRow.get(), &diff);
    } else {
      GifScanFrame(src, pbRow.get(), &diff.whole);
    }
    pUse = &diff.whole;
  }
  if (job.fFirst) SetGlobalTable(job, pUse);
  if (fDiff) {
    FRAMEPLAN aPlans[kGifTrials];
    GIFRENUMBER renumber;
    uint8_t aabOwn[kGifTrials][256];
    return WriteSmallest(job, aPlans, PlanChanges(job, diff, &renumber, aabOwn, aPlans));
  }
  const QKRC rc = WriteDirect(job, PlanWhole(job, pUse));
  if (rc == QK_OK && a.pulCanvas != nullptr && a.ulDisposal == 2) {
    for (uint32_t y = 0; y < src.ulHeight; ++y) std::fill_n(CanvasAt(job, 0, y), src.ulWidth, 0u);
  }
  return rc;
}

// The logical screen of this frame's file and the frame's fit on it.
QKRC PlaceFrame(GIFHANDLER *pGif, FRAMEJOB &job) noexcept {
  GIFANIMWRITE &a = pGif->anim;
  const uint64_t ulRight = uint64_t{a.ulLeft} + pGif->hdr.ulWidth;
  const uint64_t ulBottom = uint64_t{a.ulTop} + pGif->hdr.ulHeight;
  if (job.fFirst) {
    const uint64_t ulWidth = a.ulScreenWidth != 0 ? a.ulScreenWidth : ulRight;
    const uint64_t ulHeight = a.ulScreenHeight != 0 ? a.ulScreenHeight : ulBottom;
    if (ulWidth > kMaxSide || ulHeight > kMaxSide) return RUVERR_BAD_ATTRIBUTE;
    if (ulRight > ulWidth || ulBottom > ulHeight) return RUVERR_BAD_ATTRIBUTE;
    a.ulFileWidth = static_cast<uint32_t>(ulWidth);
    a.ulFileHeight = static_cast<uint32_t>(ulHeight);
  } else if (ulRight > a.ulFileWidth || ulBottom > a.ulFileHeight) {
    return RUVERR_BAD_ATTRIBUTE;
  }
  job.ulLeft = a.ulLeft;
  job.ulTop = a.ulTop;
  return QK_OK;
}

// GifWrite past the checks of the handler, its mode and a write running.
QKRC WriteImage(GIFHANDLER *pGif, const uint8_t *pbImage) noexcept {
  RUVHANDLER &h = pGif->hdr;
  GIFANIMWRITE &a = pGif->anim;
  if (a.fAnimation && a.rcSticky != QK_OK) return a.rcSticky;
  if (pbImage == nullptr) return QKERR_ILLEGAL_PARAMETER;
  if (h.ulBpp == 0) return RUVERR_NOT_SPECIFIED;
  const uint32_t ulCodeSize = h.ulBpp > 1 ? h.ulBpp : 2;
  if (ulCodeSize > 8) {
    TrcError(nullptr, kSource, __LINE__, "code size is > 8 (%d)", static_cast<int>(ulCodeSize));
    return RUVERR_NO_PALETTE;
  }
  if (h.ulWidth > kMaxSide || h.ulHeight > kMaxSide) return RUVERR_BAD_ATTRIBUTE;
  FRAMEJOB job{};
  job.pGif = pGif;
  job.fFirst = !a.fAnimation || a.cFrames == 0;
  QKRC rc = PlaceFrame(pGif, job);
  if (rc != QK_OK) return rc;

  pGif->ulImageWidth = h.ulWidth;
  pGif->ulImageHeight = h.ulHeight;
  pGif->ulImageBpp = h.ulBpp;
  job.fGif89a = a.fAnimation || pGif->fGif89a || a.ulDelay != 0 || a.ulDisposal != 0 || a.fLoop;
  FrameColors(pGif, h.ulBpp, job.aColors);
  for (uint32_t i = 0; i < 256; ++i) job.aOpaque[i] = 0xFF000000u | job.aColors[i];
  GIFFRAMESRC &src = job.src;
  src.pbImage = pbImage;
  src.ulWidth = h.ulWidth;
  src.ulHeight = h.ulHeight;
  src.ulBpp = h.ulBpp;
  src.cbStride = RuvStride(h.ulWidth, h.ulBpp);
  src.lTransparent = job.fGif89a && pGif->lTransparent >= 0 ? pGif->lTransparent & 0xFF : -1;
  src.pulOpaque = job.aOpaque;

  rc = a.fAnimation ? WriteFrame(job) : WriteFile(job);
  if (job.fWrote) a.fStarted = 1;
  if (rc == QK_OK) {
    ++a.cFrames;
    a.ulPrevDisposal = a.ulDisposal;
    h.fImageComplete = 1;
  } else if (a.fAnimation && (job.fWrote || rc == RUVERR_CANCELED)) {
    a.rcSticky = rc;
  }
  return rc;
}

}  // namespace

RUV_EXPORT QKRC GifWrite(RUVHANDLER *pHandler, const uint8_t *pbImage) noexcept {
  GIFHANDLER *pGif = GifCheckHandler(pHandler);
  if (pGif == nullptr) return RUVERR_BAD_HANDLER;
  const uint32_t flOpen = pGif->hdr.flOpen;
  // A read handler's stream is no place to write, whatever else is set.
  if ((flOpen & RUVOPEN_READ) != 0 || (flOpen & RUVOPEN_WRITE) == 0) return RUVERR_BAD_MODE;
  // From a progress callback of the write running on this handler.
  if (pGif->fBusy) return RUVERR_BAD_MODE;
  pGif->fBusy = 1;
  const QKRC rc = WriteImage(pGif, pbImage);
  pGif->fBusy = 0;
  return rc;
}
