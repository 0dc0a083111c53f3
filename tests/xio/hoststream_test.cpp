// The stream layout is a host interface: a stream that the test builds itself,
// with its own layer operations and its own destroy, reset and save-location
// operations, is read, sought and told through the library's operations.
#include <gtest/gtest.h>

#include <numeric>

#include "support/memstream.h"
#include "xio/xiobase.h"

namespace {

using ruvtest::MemStream;

std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), uint8_t{0});
  return v;
}

TEST(HostStream, ReadSeekAndTellGoThroughTheHostsLayer) {
  MemStream mem(Counting(200));
  HXIO h = mem.handle();
  ASSERT_EQ(XioValidate(h), h);
  uint8_t buf[16];
  int32_t cbRead = 0;
  ASSERT_EQ(XioRead(h, buf, 10, &cbRead), QK_OK);
  EXPECT_EQ(cbRead, 10);
  EXPECT_EQ(buf[9], 9);
  EXPECT_EQ(XioTell(h), 10);
  EXPECT_EQ(mem.tells(), 1);
  ASSERT_EQ(XioSeek(h, 150, 0), QK_OK);
  uint8_t b = 0;
  ASSERT_EQ(XioReadByte(h, &b), QK_OK);
  EXPECT_EQ(b, 150);
  ASSERT_EQ(XioSeek(h, -5, 2), QK_OK);
  EXPECT_EQ(XioTell(h), 195);
  ASSERT_EQ(XioSeek(h, -1, 1), QK_OK);
  EXPECT_EQ(XioGetChar(h), 194);
  EXPECT_EQ(mem.seeks(), 3);
  ASSERT_EQ(XioRead(h, buf, 16, &cbRead), QKERR_NO_MORE_DATA);
  EXPECT_EQ(cbRead, 5);
  EXPECT_EQ(buf[4], 199);
  // The host's layer refuses a seek before the start; the library passes it on.
  EXPECT_EQ(XioSeek(h, -1, 0), QKERR_OUT_OF_RANGE);
  EXPECT_FALSE(mem.destroyed());
  EXPECT_EQ(mem.closes(), 0);
}

TEST(HostStream, ChunkedLayerDeliversShortReads) {
  MemStream mem(Counting(10));
  mem.SetReadChunk(3);
  HXIO h = mem.handle();
  uint8_t buf[10];
  int32_t cbRead = 0;
  ASSERT_EQ(XioRead(h, buf, 10, &cbRead), QK_OK);
  EXPECT_EQ(cbRead, 3);
  std::vector<uint8_t> all(buf, buf + cbRead);
  uint8_t b = 0;
  while (XioReadByte(h, &b) == QK_OK) all.push_back(b);
  EXPECT_EQ(all, Counting(10));
  EXPECT_EQ(XioTell(h), 10);
}

TEST(HostStream, WritesStopAtTheFailingByte) {
  MemStream mem = MemStream::Writer();
  HXIO h = mem.handle();
  mem.FailWritesAt(5);
  int32_t cbWritten = 0;
  EXPECT_EQ(XioWrite(h, "abc", 3, &cbWritten), QK_OK);
  EXPECT_EQ(XioWrite(h, "defg", 4, &cbWritten), QKERR_DISK_FULL);
  EXPECT_EQ(cbWritten, 2);
  EXPECT_EQ(XioWriteByte(h, 'h'), QKERR_DISK_FULL);
  EXPECT_EQ(std::string(mem.bytes().begin(), mem.bytes().end()), "abcde");
  EXPECT_EQ(XioRead(h, nullptr, 1, nullptr), QKERR_ILLEGAL_USAGE);
}

TEST(HostStream, HostLayerThatTakesFewerBytesWithSuccessGivesDiskFull) {
  MemStream mem = MemStream::Writer();
  mem.FailWritesAt(2, QK_OK);
  int32_t cbWritten = 0;
  EXPECT_EQ(XioWrite(mem.handle(), "xyz", 3, &cbWritten), QKERR_DISK_FULL);
  EXPECT_EQ(cbWritten, 2);
}

TEST(HostStream, ObjectOperationsAreCalledThroughTheirPointers) {
  MemStream mem(Counting(4));
  HXIO h = mem.handle();
  h->iHistCur = 2;
  h->aHistory[2].lLine = 8;
  EXPECT_EQ(XioSaveLocation(h, 5), QK_OK);
  EXPECT_EQ(mem.lastSlot(), 5);
  int32_t lLine = 0;
  char name[4];
  EXPECT_EQ(XioQueryLocation(h, 5, &lLine, nullptr, name, sizeof name), QK_OK);
  EXPECT_EQ(lLine, 8);
  EXPECT_STREQ(name, "?");  // the host's operation stores no name
  EXPECT_EQ(XioReset(h), QK_OK);
  EXPECT_EQ(mem.closes(), 1);
  EXPECT_EQ(h->iLayer, -1);
}

TEST(HostStream, CloseEndsWithTheHostsDestroy) {
  MemStream mem(Counting(4));
  EXPECT_EQ(XioClose(mem.handle()), QK_OK);
  EXPECT_EQ(mem.closes(), 1);
  EXPECT_TRUE(mem.destroyed());
  EXPECT_EQ(XioValidate(mem.handle()), nullptr);
}

TEST(HostStream, FieldsOutOfRangeMakeTheObjectInvalid) {
  MemStream mem(Counting(4));
  HXIO h = mem.handle();
  uint8_t b = 0;
  h->iLayer = 10;
  EXPECT_EQ(XioReadByte(h, &b), QKERR_ILLEGAL_HANDLE);
  EXPECT_EQ(XioTell(h), -1);
  h->iLayer = 0;
  h->iHistNew = 10;
  EXPECT_EQ(XioTell(h), -1);
  h->iHistNew = 0;
  h->nPushBack = 11;
  EXPECT_EQ(XioGetChar(h), -1);
  h->nPushBack = 0;
  EXPECT_EQ(mem.reads(), 0);
  EXPECT_EQ(mem.tells(), 0);
  EXPECT_EQ(XioGetChar(h), 0);
}

}  // namespace
