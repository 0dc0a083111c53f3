// The stream object: creation, validation, layers, reads with filter and
// auto-pop, writes, seeks, tells, push-back, origins, locations, sharing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <thread>

#include "platform/qkmem.h"
#include "xio/xiotest.h"

namespace {

using xiotest::MemLayer;
using xiotest::Stream;
using xiotest::TraceCapture;

// The bytes of a record, padding included.
template <typename T>
std::vector<uint8_t> Bytes(const T &record) {
  std::vector<uint8_t> bytes(sizeof(T));
  std::memcpy(bytes.data(), &record, sizeof(T));
  return bytes;
}

// ---------------------------------------------------------------- creation

struct CreateCase {
  uint32_t flMode;
  QKRC rc;
  uint32_t flStored;
};

void PrintTo(const CreateCase &c, std::ostream *os) { *os << "mode 0x" << std::hex << c.flMode; }

class XioCreateModes : public ::testing::TestWithParam<CreateCase> {};

TEST_P(XioCreateModes, ModeBitsDecideAndAutoPopIsAdded) {
  const CreateCase &c = GetParam();
  HXIO h = reinterpret_cast<HXIO>(uintptr_t{1});
  ASSERT_EQ(XioCreate(&h, c.flMode), c.rc);
  if (c.rc != QK_OK) {
    EXPECT_EQ(h, nullptr);
    return;
  }
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(std::memcmp(&h->ulTag, "XIO", 4), 0);
  EXPECT_EQ(h->flMode, c.flStored);
  EXPECT_EQ(h->iLayer, -1);
  EXPECT_EQ(h->cUsers, 1);
  EXPECT_EQ(h->hmtxUsers, 0u);
  EXPECT_EQ(h->pfnFilter, nullptr);
  EXPECT_NE(h->pfnDestroy, nullptr);
  EXPECT_NE(h->pfnReset, nullptr);
  EXPECT_NE(h->pfnSaveLocation, nullptr);
  EXPECT_EQ(XioValidate(h), h);
  EXPECT_EQ(XioClose(h), QK_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Table, XioCreateModes,
    ::testing::Values(CreateCase{0x00, QKERR_ILLEGAL_PARAMETER, 0},
                      CreateCase{0x03, QKERR_ILLEGAL_PARAMETER, 0},
                      CreateCase{0x11, QKERR_ILLEGAL_PARAMETER, 0},
                      CreateCase{0x04, QKERR_ILLEGAL_PARAMETER, 0}, CreateCase{0x01, QK_OK, 0x05},
                      CreateCase{0x02, QK_OK, 0x06}, CreateCase{0x12, QK_OK, 0x16},
                      CreateCase{0x29, QK_OK, 0x2D}, CreateCase{0x05, QK_OK, 0x05}));

TEST(XioCreate, NullAddressIsRefused) {
  EXPECT_EQ(XioCreate(nullptr, XIO_READ), QKERR_ILLEGAL_PARAMETER);
}

TEST(XioCreate, FailedAllocationGivesOutOfMemoryAndNoHandle) {
  int64_t before = QkMemOutstanding();
  HXIO h = reinterpret_cast<HXIO>(uintptr_t{1});
  QkMemFailAfter(0);
  EXPECT_EQ(XioCreate(&h, XIO_READ), QKERR_OUT_OF_MEMORY);
  QkMemFailAfter(-1);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(QkMemOutstanding(), before);
}

// A stream in the caller's storage, full of old bytes: it starts as a new
// stream does, takes a layer under a name it keeps and one under a copy, and
// its close closes both and frees nothing of the storage or the kept name.
TEST(XioCreateIn, AStreamInTheCallersStorageIsClosedWithoutBeingFreed) {
  int64_t before = QkMemOutstanding();
  XIOSTREAM storage;
  std::memset(&storage, 0xA5, sizeof storage);
  HXIO h = &storage;
  EXPECT_EQ(XioCreateIn(h, XIO_READ | XIO_WRITE), QKERR_ILLEGAL_PARAMETER);
  ASSERT_EQ(XioCreateIn(h, XIO_READ), QK_OK);
  EXPECT_EQ(XioValidate(h), h);
  EXPECT_EQ(h->flMode, XIO_READ | XIO_AUTOPOP);
  EXPECT_EQ(h->iLayer, -1);
  EXPECT_EQ(h->cUsers, 1);
  EXPECT_EQ(h->nPushBack, 0);
  EXPECT_EQ(h->pfnFilter, nullptr);
  MemLayer kept("abc"), copied("de");
  char name[] = "kept";
  XIOLAYER desc = kept.Descriptor();
  ASSERT_EQ(XioPushLayerKeptName(h, &desc, name, 0), QK_OK);
  EXPECT_EQ(h->aLayer[0].pszName, name);
  ASSERT_EQ(copied.Push(h, "copied"), QK_OK);
  ASSERT_EQ(XioSaveLocation(h, 2), QK_OK);
  char got[6] = {};
  int32_t cbRead = 0;
  EXPECT_EQ(XioRead(h, got, 5, &cbRead), QK_OK);
  EXPECT_STREQ(got, "deabc");
  EXPECT_EQ(XioClose(h), QK_OK);
  EXPECT_EQ(kept.closes, 1);
  EXPECT_EQ(copied.closes, 1);
  EXPECT_STREQ(name, "kept");
  EXPECT_EQ(QkMemOutstanding(), before);
}

TEST(XioClose, FreshStreamWithoutLayerIsFreed) {
  int64_t before = QkMemOutstanding();
  HXIO h = nullptr;
  ASSERT_EQ(XioCreate(&h, XIO_WRITE), QK_OK);
  EXPECT_EQ(QkMemOutstanding(), before + 1);
  EXPECT_EQ(XioClose(h), QK_OK);
  EXPECT_EQ(QkMemOutstanding(), before);
}

// ---------------------------------------------------------------- validation

using StreamOp = std::function<int64_t(HXIO)>;
struct NamedOp {
  const char *name;
  StreamOp op;
  int64_t invalid;  // the result on an invalid handle
};

std::vector<NamedOp> AllOps() {
  static uint8_t buf[8];
  static char name[8];
  return {
      {"Read", [](HXIO h) { return XioRead(h, buf, 1, nullptr); }, QKERR_ILLEGAL_HANDLE},
      {"ReadByte", [](HXIO h) { return XioReadByte(h, buf); }, QKERR_ILLEGAL_HANDLE},
      {"Write", [](HXIO h) { return XioWrite(h, buf, 1, nullptr); }, QKERR_ILLEGAL_HANDLE},
      {"WriteByte", [](HXIO h) { return XioWriteByte(h, 1); }, QKERR_ILLEGAL_HANDLE},
      {"Seek", [](HXIO h) { return XioSeek(h, 0, 0); }, QKERR_ILLEGAL_HANDLE},
      {"Tell", [](HXIO h) { return XioTell(h); }, -1},
      {"GetChar", [](HXIO h) { return XioGetChar(h); }, -1},
      {"UngetChar", [](HXIO h) { return XioUngetChar(h, 1); }, QKERR_ILLEGAL_HANDLE},
      {"Pop", [](HXIO h) { return XioPopLayer(h); }, QKERR_ILLEGAL_HANDLE},
      {"Close", [](HXIO h) { return XioClose(h); }, QKERR_ILLEGAL_HANDLE},
      {"Reset", [](HXIO h) { return XioReset(h); }, QKERR_ILLEGAL_HANDLE},
      {"Share",
       [](HXIO h) {
         HXIO h2;
         return XioShare(&h2, h);
       },
       QKERR_ILLEGAL_HANDLE},
      {"PushOrigin", [](HXIO h) { return XioPushOrigin(h, 1); }, QKERR_ILLEGAL_HANDLE},
      {"PopOrigin", [](HXIO h) { return XioPopOrigin(h, nullptr); }, QKERR_ILLEGAL_HANDLE},
      {"SaveLocation", [](HXIO h) { return XioSaveLocation(h, 1); }, QKERR_ILLEGAL_HANDLE},
      {"QueryLocation",
       [](HXIO h) { return XioQueryLocation(h, 1, nullptr, nullptr, name, sizeof name); },
       QKERR_ILLEGAL_HANDLE},
      {"QueryLayerName", [](HXIO h) { return XioQueryLayerName(h, name, sizeof name); },
       QKERR_ILLEGAL_HANDLE},
      {"SetDeleteOnClose", [](HXIO h) { return XioSetDeleteOnClose(h, 1); }, QKERR_ILLEGAL_HANDLE},
      {"SetReadFilter",
       [](HXIO h) { return XioSetReadFilter(h, nullptr, nullptr, nullptr, nullptr); },
       QKERR_ILLEGAL_HANDLE},
      {"PushLayer",
       [](HXIO h) {
         XIOLAYER layer{};
         return XioPushLayer(h, &layer, "x", 0);
       },
       QKERR_ILLEGAL_HANDLE},
  };
}

TEST(XioValidate, NullHandleIsRefusedByEveryOperation) {
  EXPECT_EQ(XioValidate(nullptr), nullptr);
  for (const NamedOp &op : AllOps()) EXPECT_EQ(op.op(nullptr), op.invalid) << op.name;
}

// A host-made object out of its ranges, or with a broken tag, is not a stream.
struct BadObject {
  const char *what;
  void (*spoil)(XIOSTREAM *);
};

TEST(XioValidate, BrokenObjectsAreRefusedByEveryOperation) {
  const BadObject cases[] = {
      {"tag blank", [](XIOSTREAM *s) { reinterpret_cast<char *>(&s->ulTag)[0] = ' '; }},
      {"tag last byte", [](XIOSTREAM *s) { reinterpret_cast<char *>(&s->ulTag)[3] = ' '; }},
      {"iLayer 10", [](XIOSTREAM *s) { s->iLayer = 10; }},
      {"iLayer -2", [](XIOSTREAM *s) { s->iLayer = -2; }},
  };
  TraceCapture trace;
  for (const BadObject &c : cases) {
    for (const NamedOp &op : AllOps()) {
      MemLayer mem("abc");
      Stream s(XIO_READ);
      ASSERT_EQ(mem.Push(s.h), QK_OK);
      XIOSTREAM saved = *s.h;
      c.spoil(s.h);
      EXPECT_EQ(op.op(s.h), op.invalid) << c.what << " " << op.name;
      EXPECT_EQ(mem.reads + mem.seeks + mem.tells + mem.closes, 0) << c.what << " " << op.name;
      *s.h = saved;
    }
  }
  EXPECT_TRUE(trace.Contains("is not valid!"));
}

TEST(XioValidate, HostIndexesOutOfRangeAreRefused) {
  MemLayer mem("abc");
  Stream s(XIO_READ);
  ASSERT_EQ(mem.Push(s.h), QK_OK);
  s.h->iHistCur = 10;
  EXPECT_EQ(XioTell(s.h), -1);
  EXPECT_EQ(XioSaveLocation(s.h, 1), QKERR_ILLEGAL_HANDLE);
  s.h->iHistCur = 0;
  s.h->iHistNew = -1;
  EXPECT_EQ(XioTell(s.h), -1);
  s.h->iHistNew = 0;
  s.h->nPushBack = 11;
  EXPECT_EQ(XioUngetChar(s.h, 1), QKERR_ILLEGAL_HANDLE);
  EXPECT_EQ(XioGetChar(s.h), -1);
  s.h->nPushBack = -1;
  EXPECT_EQ(XioGetChar(s.h), -1);
  s.h->nPushBack = 0;
  EXPECT_EQ(XioTell(s.h), 0);
  EXPECT_EQ(XioGetChar(s.h), 'a');
}

// ---------------------------------------------------------------- refusals

struct RefusalCase {
  const char *what;
  uint32_t flMode;
  bool fLayer;
  StreamOp op;
  int64_t expect;
};

TEST(XioRefusals, ModesLayersAndArguments) {
  static uint8_t buf[4];
  const RefusalCase cases[] = {
      {"read on write stream", XIO_WRITE, true, [](HXIO h) { return XioRead(h, buf, 1, nullptr); },
       QKERR_ILLEGAL_USAGE},
      {"read byte on write stream", XIO_WRITE, true, [](HXIO h) { return XioReadByte(h, buf); },
       QKERR_ILLEGAL_USAGE},
      {"write on read stream", XIO_READ, true, [](HXIO h) { return XioWrite(h, buf, 1, nullptr); },
       QKERR_ILLEGAL_USAGE},
      {"write byte on read stream", XIO_READ, true, [](HXIO h) { return XioWriteByte(h, 7); },
       QKERR_ILLEGAL_USAGE},
      {"read without layer", XIO_READ, false, [](HXIO h) { return XioRead(h, buf, 1, nullptr); },
       QKERR_NO_MORE_DATA},
      {"read byte without layer", XIO_READ, false, [](HXIO h) { return XioReadByte(h, buf); },
       QKERR_NO_MORE_DATA},
      {"write without layer", XIO_WRITE, false, [](HXIO h) { return XioWrite(h, buf, 1, nullptr); },
       QKERR_NOT_INITIALIZED},
      {"seek without layer", XIO_READ, false, [](HXIO h) { return XioSeek(h, 0, 0); },
       QKERR_NOT_INITIALIZED},
      {"tell without layer", XIO_READ, false, [](HXIO h) { return XioTell(h); }, -1},
      {"pop without layer", XIO_READ, false, [](HXIO h) { return XioPopLayer(h); },
       QKERR_NOT_INITIALIZED},
      {"push origin without layer", XIO_READ, false, [](HXIO h) { return XioPushOrigin(h, 1); },
       QKERR_NOT_INITIALIZED},
      {"pop origin without layer", XIO_READ, false, [](HXIO h) { return XioPopOrigin(h, nullptr); },
       QKERR_NOT_INITIALIZED},
      {"layer name without layer", XIO_READ, false,
       [](HXIO h) {
         char sz[4];
         return XioQueryLayerName(h, sz, sizeof sz);
       },
       QKERR_NOT_INITIALIZED},
      {"delete flag without layer", XIO_READ, false,
       [](HXIO h) { return XioSetDeleteOnClose(h, 1); }, QKERR_NOT_INITIALIZED},
      {"read negative count", XIO_READ, true, [](HXIO h) { return XioRead(h, buf, -1, nullptr); },
       QKERR_ILLEGAL_PARAMETER},
      {"write negative count", XIO_WRITE, true,
       [](HXIO h) { return XioWrite(h, buf, -1, nullptr); }, QKERR_ILLEGAL_PARAMETER},
      {"write null data", XIO_WRITE, true, [](HXIO h) { return XioWrite(h, nullptr, 1, nullptr); },
       QKERR_ILLEGAL_PARAMETER},
      {"write count 0", XIO_WRITE, true, [](HXIO h) { return XioWrite(h, nullptr, 0, nullptr); },
       QK_OK},
      {"seek whence 3", XIO_READ, true, [](HXIO h) { return XioSeek(h, 0, 3); },
       QKERR_ILLEGAL_PARAMETER},
      {"seek whence -1", XIO_READ, true, [](HXIO h) { return XioSeek(h, 0, -1); },
       QKERR_ILLEGAL_PARAMETER},
      {"layer name null buffer", XIO_READ, true,
       [](HXIO h) { return XioQueryLayerName(h, nullptr, 8); }, QKERR_ILLEGAL_PARAMETER},
      {"layer name size 0", XIO_READ, true,
       [](HXIO h) {
         char sz[1];
         return XioQueryLayerName(h, sz, 0);
       },
       QKERR_ILLEGAL_PARAMETER},
  };
  for (const RefusalCase &c : cases) {
    MemLayer mem("abc");
    Stream s(c.flMode);
    if (c.fLayer) {
      ASSERT_EQ(mem.Push(s.h), QK_OK);
    }
    EXPECT_EQ(c.op(s.h), c.expect) << c.what;
    EXPECT_EQ(mem.reads + mem.seeks, 0) << c.what << ": the layer was reached";
    EXPECT_TRUE(mem.data == std::vector<uint8_t>({'a', 'b', 'c'})) << c.what;
  }
}

TEST(XioRefusals, MissingLayerOperationIsNotSupported) {
  XIOLAYER bare{};
  Stream r(XIO_READ), w(XIO_WRITE);
  ASSERT_EQ(XioPushLayer(r.h, &bare, "bare", 0), QK_OK);
  ASSERT_EQ(XioPushLayer(w.h, &bare, "bare", 0), QK_OK);
  uint8_t b = 0;
  EXPECT_EQ(XioRead(r.h, &b, 1, nullptr), QKERR_NOT_SUPPORTED);
  EXPECT_EQ(XioReadByte(r.h, &b), QKERR_NOT_SUPPORTED);
  EXPECT_EQ(XioSeek(r.h, 0, 0), QKERR_NOT_SUPPORTED);
  EXPECT_EQ(XioTell(r.h), -1);
  EXPECT_EQ(XioWrite(w.h, &b, 1, nullptr), QKERR_NOT_SUPPORTED);
  EXPECT_EQ(XioPopLayer(r.h), QK_OK);  // no close operation: the layer just goes
}

TEST(XioRead, CountZeroLeavesTheCountAndNullBufferIsReported) {
  TraceCapture trace;
  MemLayer mem("abc");
  Stream s(XIO_READ);
  ASSERT_EQ(mem.Push(s.h), QK_OK);
  uint8_t buf[4];
  int32_t cbRead = 12345;
  EXPECT_EQ(XioRead(s.h, buf, 0, &cbRead), QK_OK);
  EXPECT_EQ(cbRead, 12345);
  EXPECT_EQ(XioRead(s.h, nullptr, 2, &cbRead), QKERR_ILLEGAL_PARAMETER);
  EXPECT_EQ(cbRead, 12345);
  EXPECT_EQ(XioReadByte(s.h, nullptr), QKERR_ILLEGAL_PARAMETER);
  EXPECT_EQ(mem.reads, 0);
  EXPECT_TRUE(trace.Contains("XIO:Readbuffer = NULL"));
  EXPECT_EQ(XioRead(s.h, buf, 3, nullptr), QK_OK);  // a null count address is fine
  EXPECT_EQ(std::memcmp(buf, "abc", 3), 0);
}

// ---------------------------------------------------------------- layers

TEST(XioPushLayer, EleventhLayerIsRefusedAndTheStreamStaysAsItWas) {
  int64_t before = QkMemOutstanding();
  std::vector<std::unique_ptr<MemLayer>> layers;
  {
    Stream s(XIO_READ);
    for (int i = 0; i < XIO_MAX_LAYERS; ++i) {
      layers.push_back(std::make_unique<MemLayer>(std::string(1, static_cast<char>('0' + i))));
      ASSERT_EQ(layers.back()->Push(s.h), QK_OK);
    }
    EXPECT_EQ(s.h->iLayer, 9);
    std::vector<uint8_t> saved = Bytes(*s.h);
    MemLayer extra("x");
    XIOLAYER desc = extra.Descriptor();
    std::vector<uint8_t> descSaved = Bytes(desc);
    EXPECT_EQ(XioPushLayer(s.h, &desc, "extra", 0), QKERR_OUT_OF_RESOURCES);
    EXPECT_EQ(Bytes(*s.h), saved);
    EXPECT_EQ(Bytes(desc), descSaved);
    // Auto-pop walks down through all ten layers.
    EXPECT_EQ(s.Read(12, QKERR_NO_MORE_DATA), "9876543210");
    EXPECT_EQ(s.h->iLayer, 0);
  }
  for (auto &m : layers) EXPECT_EQ(m->closes, 1);
  EXPECT_EQ(QkMemOutstanding(), before);
}

TEST(XioPushLayer, NamesAreCopiesAndNullIsNamedNull) {
  MemLayer a("a"), b("b");
  Stream s(XIO_READ);
  char name[] = "first";
  XIOLAYER desc = a.Descriptor();
  ASSERT_EQ(XioPushLayer(s.h, &desc, name, 1), QK_OK);
  name[0] = 'F';
  char buf[16];
  std::memset(buf, 'z', sizeof buf);
  ASSERT_EQ(XioQueryLayerName(s.h, buf, sizeof buf), QK_OK);
  EXPECT_STREQ(buf, "first");
  for (size_t i = 5; i < sizeof buf; ++i) EXPECT_EQ(buf[i], '\0') << "padding at " << i;
  // The caller's descriptor is updated too.
  EXPECT_STREQ(desc.pszName, "first");
  EXPECT_EQ(desc.fOwned, 1);
  EXPECT_EQ(desc.lLine, 1);
  EXPECT_EQ(desc.lColumn, 1);
  EXPECT_EQ(desc.fBomPending, 1);
  EXPECT_EQ(s.h->aLayer[0].fOwned, 1);

  ASSERT_EQ(b.Push(s.h, nullptr), QK_OK);
  ASSERT_EQ(XioQueryLayerName(s.h, buf, sizeof buf), QK_OK);
  EXPECT_STREQ(buf, "(null)");
  ASSERT_EQ(XioQueryLayerName(s.h, buf, 4), QK_OK);
  EXPECT_STREQ(buf, "(nu");
  ASSERT_EQ(XioQueryLayerName(s.h, buf, 1), QK_OK);
  EXPECT_STREQ(buf, "");
}

TEST(XioPushLayer, CodePageAndEncodingComeFromTheLayerBelowOrTheDefaults) {
  static const uint16_t table[256] = {1};
  MemLayer a, b;
  Stream s(XIO_READ);
  s.h->pDefCodePage = table;
  s.h->lDefEncoding = 850;
  ASSERT_EQ(a.Push(s.h), QK_OK);
  EXPECT_EQ(s.h->aLayer[0].pCodePage, table);
  EXPECT_EQ(s.h->aLayer[0].lEncoding, 850);
  s.h->aLayer[0].pCodePage = nullptr;
  s.h->aLayer[0].lEncoding = -100;
  ASSERT_EQ(b.Push(s.h), QK_OK);
  EXPECT_EQ(s.h->aLayer[1].pCodePage, nullptr);
  EXPECT_EQ(s.h->aLayer[1].lEncoding, -100);
}

TEST(XioPushLayer, NameThatCannotBeCopiedPushesNothing) {
  MemLayer a;
  Stream s(XIO_READ);
  int64_t before = QkMemOutstanding();
  XIOLAYER desc = a.Descriptor();
  std::vector<uint8_t> descSaved = Bytes(desc);
  QkMemFailAfter(0);
  EXPECT_EQ(XioPushLayer(s.h, &desc, "name", 0), QKERR_OUT_OF_MEMORY);
  QkMemFailAfter(-1);
  EXPECT_EQ(s.h->iLayer, -1);
  EXPECT_EQ(Bytes(desc), descSaved);
  EXPECT_EQ(QkMemOutstanding(), before);
}

TEST(XioPopLayer, ClosesTheTopLayerAndReleasesItsName) {
  int64_t before = QkMemOutstanding();
  MemLayer a("a"), b("b");
  {
    Stream s(XIO_READ);
    ASSERT_EQ(a.Push(s.h), QK_OK);
    ASSERT_EQ(b.Push(s.h), QK_OK);
    EXPECT_EQ(XioPopLayer(s.h), QK_OK);
    EXPECT_EQ(b.closes, 1);
    EXPECT_EQ(a.closes, 0);
    EXPECT_EQ(s.h->cUsers, 1);  // popping counts no use
    EXPECT_EQ(s.h->iLayer, 0);
    EXPECT_EQ(s.Read(1), "a");
  }
  EXPECT_EQ(a.closes, 1);
  EXPECT_EQ(QkMemOutstanding(), before);
}

// A host-made origin stack whose element release fails cannot be destroyed.
QKRC RefuseRelease(void *) { return QKERR_BUSY; }

TEST(XioPopLayer, LayerWhoseOriginStackCannotBeDestroyedIsStillRemoved) {
  TraceCapture trace;
  uintptr_t aItems[16] = {1};
  QKSTACK broken{};
  std::memcpy(&broken.ulTag, "STAC", 4);
  broken.pHooks = QkMemQueryHooks();
  broken.pItems = aItems;
  broken.pfnRelease = RefuseRelease;
  broken.cAlloc = 16;
  MemLayer a("a"), b("b");
  Stream s(XIO_READ);
  ASSERT_EQ(a.Push(s.h), QK_OK);
  ASSERT_EQ(b.Push(s.h), QK_OK);
  broken.cItems = 1;
  s.h->aLayer[1].pOriginStack = &broken;
  EXPECT_EQ(XioPopLayer(s.h), QKERR_BUSY);
  EXPECT_EQ(s.h->iLayer, 0);
  EXPECT_EQ(b.closes, 1);
  broken.cItems = 1;
  s.h->aLayer[0].pOriginStack = &broken;
  EXPECT_EQ(XioReset(s.h), QKERR_BUSY);  // reported, and the reset still ends
  EXPECT_EQ(s.h->iLayer, -1);
  EXPECT_EQ(a.closes, 1);
  EXPECT_TRUE(trace.Contains("rc=(0xa,10,"));
}

// ---------------------------------------------------------------- reading

TEST(XioRead, TwoLayerAutoPopDeliversEveryByteInOrder) {
  MemLayer lower("abcdef"), upper("XYZ");
  Stream s(XIO_READ);
  ASSERT_EQ(lower.Push(s.h, "lower"), QK_OK);
  ASSERT_EQ(upper.Push(s.h, "upper"), QK_OK);
  EXPECT_EQ(s.Read(5), "XYZab");
  EXPECT_EQ(upper.closes, 1);
  EXPECT_EQ(s.h->iLayer, 0);
  EXPECT_EQ(s.h->cUsers, 1);
  EXPECT_EQ(s.Read(5, QKERR_NO_MORE_DATA), "cdef");
  // The bottom layer stays at its end.
  EXPECT_EQ(s.Read(5, QKERR_NO_MORE_DATA), "");
  EXPECT_EQ(s.h->iLayer, 0);
  EXPECT_EQ(lower.closes, 0);
  char name[8];
  ASSERT_EQ(XioQueryLayerName(s.h, name, sizeof name), QK_OK);
  EXPECT_STREQ(name, "lower");
}

TEST(XioRead, UpperLayerEndingExactlyGivesWayOnTheNextRead) {
  MemLayer lower("ab"), upper("XYZ");
  Stream s(XIO_READ);
  ASSERT_EQ(lower.Push(s.h), QK_OK);
  ASSERT_EQ(upper.Push(s.h), QK_OK);
  EXPECT_EQ(s.Read(3), "XYZ");
  EXPECT_EQ(s.h->iLayer, 1);
  uint8_t b = 0;
  EXPECT_EQ(XioReadByte(s.h, &b), QK_OK);
  EXPECT_EQ(b, 'a');
  EXPECT_EQ(s.h->iLayer, 0);
}

TEST(XioRead, WithoutAutoPopTheUpperLayerStays) {
  MemLayer lower("ab"), upper("XYZ");
  Stream s(XIO_READ);
  s.h->flMode &= ~XIO_AUTOPOP;
  ASSERT_EQ(lower.Push(s.h), QK_OK);
  ASSERT_EQ(upper.Push(s.h), QK_OK);
  EXPECT_EQ(s.Read(5, QKERR_NO_MORE_DATA), "XYZ");
  EXPECT_EQ(s.h->iLayer, 1);
  EXPECT_EQ(upper.closes, 0);
}

TEST(XioReadByte, EndAndEmptyAnswersGiveNoMoreDataAndAZeroByte) {
  MemLayer mem("q");
  Stream s(XIO_READ);
  ASSERT_EQ(mem.Push(s.h), QK_OK);
  uint8_t b = 0xAA;
  EXPECT_EQ(XioReadByte(s.h, &b), QK_OK);
  EXPECT_EQ(b, 'q');
  b = 0xAA;
  EXPECT_EQ(XioReadByte(s.h, &b), QKERR_NO_MORE_DATA);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(XioGetChar(s.h), -1);
  mem.okWithoutByte = true;  // a layer that says QK_OK and delivers nothing
  b = 0xAA;
  EXPECT_EQ(XioReadByte(s.h, &b), QKERR_NO_MORE_DATA);
  EXPECT_EQ(b, 0);
}

// Drops 'x', upper-cases the rest; fails on '!'.
QKRC TestFilter(uint8_t *pb, uint32_t ulByte, int32_t *pfDrop, void *pData) {
  ++*static_cast<int *>(pData);
  if (ulByte == '!') return QKERR_SYNTAX;
  if (ulByte == 'x') *pfDrop = 1;
  if (ulByte >= 'a' && ulByte <= 'z') *pb = static_cast<uint8_t>(ulByte - 'a' + 'A');
  return QK_OK;
}

TEST(XioRead, FilterChangesAndDropsBytes) {
  int calls = 0;
  MemLayer mem("axbxxc!d");
  Stream s(XIO_READ);
  ASSERT_EQ(mem.Push(s.h), QK_OK);
  PFNXIOFILTER pfnOld = TestFilter;
  void *pOld = &calls;
  ASSERT_EQ(XioSetReadFilter(s.h, &pfnOld, &pOld, TestFilter, &calls), QK_OK);
  EXPECT_EQ(pfnOld, nullptr);
  EXPECT_EQ(pOld, nullptr);
  EXPECT_EQ(s.Read(6), "ABC");
  EXPECT_EQ(calls, 6);
  int32_t cbRead = -1;
  char buf[4];
  EXPECT_EQ(XioRead(s.h, buf, 2, &cbRead), QKERR_SYNTAX);
  EXPECT_EQ(cbRead, 0);
  ASSERT_EQ(XioSetReadFilter(s.h, &pfnOld, &pOld, nullptr, nullptr), QK_OK);
  EXPECT_EQ(pfnOld, TestFilter);
  EXPECT_EQ(pOld, &calls);
}

TEST(XioReadByte, BytesTheFilterDropsAreSkipped) {
  int calls = 0;
  MemLayer mem("xxxyx");
  Stream s(XIO_READ);
  ASSERT_EQ(mem.Push(s.h), QK_OK);
  ASSERT_EQ(XioSetReadFilter(s.h, nullptr, nullptr, TestFilter, &calls), QK_OK);
  uint8_t b = 0;
  EXPECT_EQ(XioReadByte(s.h, &b), QK_OK);
  EXPECT_EQ(b, 'Y');
  EXPECT_EQ(XioReadByte(s.h, &b), QKERR_NO_MORE_DATA);
  EXPECT_EQ(b, 0);
}

TEST(XioRead, BytesOfAnExhaustedUpperLayerAreFilteredToo) {
  int calls = 0;
  MemLayer lower("xdef"), upper("abx");
  Stream s(XIO_READ);
  ASSERT_EQ(lower.Push(s.h), QK_OK);
  ASSERT_EQ(upper.Push(s.h), QK_OK);
  ASSERT_EQ(XioSetReadFilter(s.h, nullptr, nullptr, TestFilter, &calls), QK_OK);
  EXPECT_EQ(s.Read(6), "ABDEF");
}

// ---------------------------------------------------------------- writing

TEST(XioWrite, LayerTakingFewerBytesGivesDiskFullWithThePartialCount) {
  MemLayer mem;
  mem.writeLimit = 3;
  Stream s(XIO_WRITE);
  ASSERT_EQ(mem.Push(s.h), QK_OK);
  int32_t cbWritten = -1;
  EXPECT_EQ(XioWrite(s.h, "hello", 5, &cbWritten), QKERR_DISK_FULL);
  EXPECT_EQ(cbWritten, 3);
  EXPECT_EQ(XioWrite(s.h, "abc", 3, nullptr), QK_OK);
  mem.writeLimit = 0;
  EXPECT_EQ(XioWriteByte(s.h, 'z'), QKERR_DISK_FULL);
  mem.writeLimit = -1;
  EXPECT_EQ(XioWriteByte(s.h, 0x1234), QK_OK);  // only the low byte
  EXPECT_EQ(std::string(mem.data.begin(), mem.data.end()), "helabc\x34");
}

// ---------------------------------------------------------------- seek and tell

TEST(XioSeek, SuccessForgetsTheHistoryAndFailureKeepsIt) {
  MemLayer mem("0123456789");
  Stream s(XIO_READ);
  ASSERT_EQ(mem.Push(s.h), QK_OK);
  s.h->iHistCur = 3;
  s.h->iHistNew = 4;
  EXPECT_EQ(XioSeek(s.h, 100, 0), QKERR_OUT_OF_RANGE);
  EXPECT_EQ(s.h->iHistCur, 3);
  EXPECT_EQ(XioUngetChar(s.h, 'p'), QK_OK);
  EXPECT_EQ(XioSeek(s.h, -2, 2), QK_OK);
  EXPECT_EQ(s.h->iHistCur, 0);
  EXPECT_EQ(s.h->iHistNew, 0);
  EXPECT_EQ(s.h->nPushBack, 1);  // push-back is not touched
  EXPECT_EQ(XioTell(s.h), 8);
  EXPECT_EQ(XioSeek(s.h, -3, 1), QK_OK);
  EXPECT_EQ(XioTell(s.h), 5);
}

TEST(XioTell, UnreadHistoryIsSubtractedAcrossTheRingsWrap) {
  MemLayer mem("0123456789");
  Stream s(XIO_READ);
  ASSERT_EQ(mem.Push(s.h), QK_OK);
  mem.pos = 7;
  EXPECT_EQ(XioTell(s.h), 7);
  // Entries 9 and 0 (after iHistCur 8, up to iHistNew 0) were stepped back over.
  s.h->iHistCur = 8;
  s.h->iHistNew = 0;
  s.h->aHistory[8].cbChar = 50;  // the current character is not unread
  s.h->aHistory[9].cbChar = 2;
  s.h->aHistory[0].cbChar = 1;
  EXPECT_EQ(XioTell(s.h), 4);
  mem.pos = 2;  // the result would be negative
  EXPECT_EQ(XioTell(s.h), -1);
  s.h->iHistCur = s.h->iHistNew = 0;
  mem.tellOverride = -1;  // the layer's tell fails
  EXPECT_EQ(XioTell(s.h), -1);
}

TEST(XioTell, NullHandleIsReported) {
  TraceCapture trace;
  EXPECT_EQ(XioTell(nullptr), -1);
  EXPECT_TRUE(trace.Contains("XIO handle is NULLHANDLE"));
}

// ---------------------------------------------------------------- push-back

TEST(XioUngetChar, TenValuesComeBackNewestFirstAndTheEleventhIsRefused) {
  MemLayer mem("A");
  Stream s(XIO_READ);
  ASSERT_EQ(mem.Push(s.h), QK_OK);
  for (int32_t i = 0; i < XIO_MAX_PUSHBACK; ++i) EXPECT_EQ(XioUngetChar(s.h, 1000 + i), QK_OK);
  EXPECT_EQ(XioUngetChar(s.h, 99), QKERR_OUT_OF_RESOURCES);
  for (int32_t i = XIO_MAX_PUSHBACK - 1; i >= 0; --i) EXPECT_EQ(XioGetChar(s.h), 1000 + i);
  EXPECT_EQ(XioGetChar(s.h), 'A');
  EXPECT_EQ(XioGetChar(s.h), -1);
  EXPECT_EQ(XioUngetChar(s.h, -5), QK_OK);
  EXPECT_EQ(XioGetChar(s.h), -5);
}

// ---------------------------------------------------------------- origins

TEST(XioOrigin, PushedOriginsShiftPositionZero) {
  int64_t before = QkMemOutstanding();
  {
    MemLayer mem("0123456789");
    Stream s(XIO_READ);
    ASSERT_EQ(mem.Push(s.h), QK_OK);
    ASSERT_EQ(XioPushOrigin(s.h, 3), QK_OK);
    EXPECT_EQ(XioTell(s.h), 0);
    EXPECT_EQ(s.Read(1), "3");
    EXPECT_EQ(XioSeek(s.h, 0, 0), QK_OK);
    EXPECT_EQ(mem.pos, 3u);
    ASSERT_EQ(XioPushOrigin(s.h, 2), QK_OK);
    EXPECT_EQ(XioTell(s.h), 0);
    EXPECT_EQ(s.Read(2), "56");
    EXPECT_EQ(XioTell(s.h), 2);
    int32_t lStep = 0;
    ASSERT_EQ(XioPopOrigin(s.h, &lStep), QK_OK);
    EXPECT_EQ(lStep, 2);
    EXPECT_EQ(XioTell(s.h), 4);  // no seek: only the origin moved
    EXPECT_EQ(XioSeek(s.h, 1, 0), QK_OK);
    EXPECT_EQ(s.Read(1), "4");
    // An origin stays pushed when the layer is closed: the stack goes with it.
    ASSERT_EQ(XioPushOrigin(s.h, 1), QK_OK);
  }
  EXPECT_EQ(QkMemOutstanding(), before);
}

TEST(XioOrigin, PoppingAnEmptyOriginStackIsNoMoreData) {
  TraceCapture trace;
  MemLayer mem("0123");
  Stream s(XIO_READ);
  ASSERT_EQ(mem.Push(s.h), QK_OK);
  EXPECT_EQ(XioPopOrigin(s.h, nullptr), QKERR_NO_MORE_DATA);
  ASSERT_EQ(XioPushOrigin(s.h, 1), QK_OK);
  EXPECT_EQ(XioPopOrigin(s.h, nullptr), QK_OK);
  EXPECT_EQ(XioPopOrigin(s.h, nullptr), QKERR_NO_MORE_DATA);
  EXPECT_TRUE(trace.Contains("rc=(0x28,40,"));
}

TEST(XioOrigin, FailedAllocationsLeaveNoTrace) {
  int64_t before = QkMemOutstanding();
  {
    MemLayer mem("0123");
    Stream s(XIO_READ);
    ASSERT_EQ(mem.Push(s.h), QK_OK);
    for (int32_t n = 0; n < 3; ++n) {
      QkMemFailAfter(n);
      QKRC rc = XioPushOrigin(s.h, 2);
      QkMemFailAfter(-1);
      if (rc == QK_OK) {
        EXPECT_EQ(XioTell(s.h), 0);
        break;
      }
      EXPECT_EQ(rc, QKERR_OUT_OF_MEMORY) << n;
      EXPECT_EQ(s.h->aLayer[0].lOrigin, 0) << n;
    }
  }
  EXPECT_EQ(QkMemOutstanding(), before);
}

// ---------------------------------------------------------------- locations

TEST(XioLocation, SavedSlotsCarryLineColumnAndLayerName) {
  int64_t before = QkMemOutstanding();
  {
    MemLayer a, b;
    Stream s(XIO_READ);
    ASSERT_EQ(a.Push(s.h, std::string(300, 'n').c_str()), QK_OK);
    ASSERT_EQ(b.Push(s.h, "top"), QK_OK);
    s.h->iHistCur = 4;
    s.h->aHistory[4] = XIOHISTENTRY{'c', 0, 0, 12, 7, 1};
    ASSERT_EQ(XioSaveLocation(s.h, 1), QK_OK);
    s.h->aHistory[4].iLayerOfChar = 1;
    s.h->aHistory[4].lLine = 3;
    ASSERT_EQ(XioSaveLocation(s.h, 16), QK_OK);
    s.h->aHistory[4].iLayerOfChar = 2;  // above the top layer: closed
    ASSERT_EQ(XioSaveLocation(s.h, 2), QK_OK);
    ASSERT_EQ(XioSaveLocation(s.h, 2), QK_OK);  // the old name is released
    EXPECT_EQ(XioSaveLocation(s.h, 0), QKERR_OUT_OF_RANGE);
    EXPECT_EQ(XioSaveLocation(s.h, 17), QKERR_OUT_OF_RANGE);

    int32_t lLine = 0, lColumn = 0;
    char buf[400];
    ASSERT_EQ(XioQueryLocation(s.h, 1, &lLine, &lColumn, buf, sizeof buf), QK_OK);
    EXPECT_EQ(lLine, 12);
    EXPECT_EQ(lColumn, 7);
    EXPECT_EQ(std::string(buf), std::string(255, 'n'));
    ASSERT_EQ(XioQueryLocation(s.h, 16, &lLine, nullptr, buf, sizeof buf), QK_OK);
    EXPECT_EQ(lLine, 3);
    EXPECT_STREQ(buf, "top");
    ASSERT_EQ(XioQueryLocation(s.h, 2, nullptr, nullptr, buf, 5), QK_OK);
    EXPECT_STREQ(buf, "(clo");
    ASSERT_EQ(XioQueryLocation(s.h, 3, &lLine, &lColumn, buf, sizeof buf), QK_OK);
    EXPECT_STREQ(buf, "?");
    EXPECT_EQ(lLine, 0);
    EXPECT_EQ(XioQueryLocation(s.h, 1, nullptr, nullptr, buf, 1), QKERR_ILLEGAL_PARAMETER);
    EXPECT_EQ(XioQueryLocation(s.h, 17, nullptr, nullptr, buf, 8), QKERR_OUT_OF_RANGE);
    EXPECT_EQ(XioQueryLocation(s.h, 0, &lLine, nullptr, nullptr, 0), QKERR_OUT_OF_RANGE);

    // A failed name copy leaves the slot as it was.
    s.h->aHistory[4].lLine = 99;
    QkMemFailAfter(0);
    EXPECT_EQ(XioSaveLocation(s.h, 1), QKERR_OUT_OF_MEMORY);
    QkMemFailAfter(-1);
    ASSERT_EQ(XioQueryLocation(s.h, 1, &lLine, nullptr, nullptr, 0), QK_OK);
    EXPECT_EQ(lLine, 12);
  }
  EXPECT_EQ(QkMemOutstanding(), before);
}

TEST(XioReset, ClosesLayersEmptiesSlotsAndKeepsPushBackAndFilter) {
  MemLayer a("a"), b("b");
  Stream s(XIO_READ);
  int64_t before = QkMemOutstanding();
  ASSERT_EQ(a.Push(s.h), QK_OK);
  ASSERT_EQ(b.Push(s.h), QK_OK);
  s.h->aHistory[0].lLine = 5;
  ASSERT_EQ(XioSaveLocation(s.h, 9), QK_OK);
  s.h->iHistCur = 2;
  s.h->iHistNew = 3;
  ASSERT_EQ(XioUngetChar(s.h, 'u'), QK_OK);
  int calls = 0;
  ASSERT_EQ(XioSetReadFilter(s.h, nullptr, nullptr, TestFilter, &calls), QK_OK);
  EXPECT_EQ(XioReset(s.h), QK_OK);
  EXPECT_EQ(s.h->iLayer, -1);
  EXPECT_EQ(a.closes + b.closes, 2);
  EXPECT_EQ(s.h->aLocation[8].pszName, nullptr);
  EXPECT_EQ(s.h->aLocation[8].lLine, 0);
  EXPECT_EQ(s.h->iHistCur, 0);
  EXPECT_EQ(s.h->iHistNew, 0);
  EXPECT_EQ(s.h->nPushBack, 1);
  EXPECT_EQ(s.h->pfnFilter, TestFilter);
  EXPECT_EQ(s.h->cUsers, 1);
  EXPECT_EQ(QkMemOutstanding(), before);
}

TEST(XioSetDeleteOnClose, SetsTheTopLayersFlag) {
  MemLayer a, b;
  Stream s(XIO_READ);
  ASSERT_EQ(a.Push(s.h), QK_OK);
  ASSERT_EQ(b.Push(s.h), QK_OK);
  EXPECT_EQ(XioSetDeleteOnClose(s.h, 1), QK_OK);
  EXPECT_EQ(s.h->aLayer[1].fDeleteOnClose, 1);
  EXPECT_EQ(s.h->aLayer[0].fDeleteOnClose, 0);
}

// ---------------------------------------------------------------- sharing

TEST(XioShare, SharedStreamLivesUntilTheLastClose) {
  int64_t before = QkMemOutstanding();
  MemLayer lower("abcdef"), upper("XYZ");
  HXIO h = nullptr;
  ASSERT_EQ(XioCreate(&h, XIO_READ), QK_OK);
  ASSERT_EQ(lower.Push(h), QK_OK);
  ASSERT_EQ(upper.Push(h), QK_OK);
  HXIO h2 = nullptr;
  ASSERT_EQ(XioShare(&h2, h), QK_OK);
  EXPECT_EQ(h2, h);
  EXPECT_EQ(h->cUsers, 2);
  EXPECT_NE(h->hmtxUsers, 0u);
  // Auto-pop closes a layer but counts no use.
  char buf[5];
  int32_t cbRead = 0;
  EXPECT_EQ(XioRead(h, buf, 5, &cbRead), QK_OK);
  EXPECT_EQ(cbRead, 5);
  EXPECT_EQ(h->cUsers, 2);
  EXPECT_EQ(upper.closes, 1);

  EXPECT_EQ(XioClose(h), QK_OK);
  EXPECT_EQ(XioValidate(h2), h2);
  EXPECT_EQ(h2->cUsers, 1);
  EXPECT_EQ(lower.closes, 0);
  EXPECT_EQ(XioRead(h2, buf, 1, &cbRead), QK_OK);
  EXPECT_EQ(buf[0], 'c');
  EXPECT_EQ(XioClose(h2), QK_OK);
  EXPECT_EQ(lower.closes, 1);
  EXPECT_EQ(QkMemOutstanding(), before);
}

TEST(XioShare, NullAddressIsRefused) {
  Stream s(XIO_READ);
  EXPECT_EQ(XioShare(nullptr, s.h), QKERR_ILLEGAL_PARAMETER);
  EXPECT_EQ(s.h->cUsers, 1);
}

TEST(XioShareThreaded, HoldersCloseConcurrently) {
  int64_t before = QkMemOutstanding();
  constexpr int kThreads = 8;
  MemLayer mem("abc");
  HXIO h = nullptr;
  ASSERT_EQ(XioCreate(&h, XIO_READ), QK_OK);
  ASSERT_EQ(mem.Push(h), QK_OK);
  std::vector<HXIO> shares(kThreads);
  for (HXIO &hs : shares) ASSERT_EQ(XioShare(&hs, h), QK_OK);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&shares, i] {
      HXIO hMore = nullptr;
      EXPECT_EQ(XioShare(&hMore, shares[i]), QK_OK);
      EXPECT_EQ(XioClose(hMore), QK_OK);
      EXPECT_EQ(XioClose(shares[i]), QK_OK);
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(h->cUsers, 1);
  EXPECT_EQ(mem.closes, 0);
  EXPECT_EQ(XioClose(h), QK_OK);
  EXPECT_EQ(mem.closes, 1);
  EXPECT_EQ(QkMemOutstanding(), before);
}

TEST(XioDestroy, DoesNothingWhileAUseRemains) {
  Stream s(XIO_READ);
  EXPECT_EQ(s.h->pfnDestroy(s.h), QK_OK);
  EXPECT_EQ(XioValidate(s.h), s.h);
}

}  // namespace
