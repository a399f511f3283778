// GoogleTest and GoogleMock as the Windows unit tests use them: a table of cases, a mock with expectations,
// and libzip's in-memory archives, which need no file system.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <string>

namespace {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void put(const std::string& text) = 0;
};

class MockSink : public Sink {
 public:
  MOCK_METHOD(void, put, (const std::string& text), (override));
};

TEST(WindowsDepsGMock, ExpectationsAreChecked) {
  MockSink sink;
  EXPECT_CALL(sink, put(testing::StartsWith("zel"))).Times(2);
  sink.put("zel 1");
  sink.put("zel 2");
}

class ZipRoundTrip : public testing::TestWithParam<std::string> {};

TEST_P(ZipRoundTrip, EntryReadsBackFromMemory) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
  ASSERT_NE(memory, nullptr);
  zip_source_keep(memory);  // zip_close() releases the archive's reference
  zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  const std::string& text = GetParam();
  zip_source_t* entry = zip_source_buffer(archive, text.data(), text.size(), 0);
  ASSERT_GE(zip_file_add(archive, "entry.txt", entry, 0), 0);
  ASSERT_EQ(zip_close(archive), 0);

  zip_source_keep(memory);  // the archive takes this reference, the test keeps the other one
  archive = zip_open_from_source(memory, ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr);
  zip_stat_t st;
  ASSERT_EQ(zip_stat(archive, "entry.txt", 0, &st), 0);
  std::string back(st.size, '\0');
  zip_file_t* file = zip_fopen(archive, "entry.txt", 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(zip_fread(file, back.data(), back.size()), static_cast<zip_int64_t>(text.size()));
  zip_fclose(file);
  zip_discard(archive);
  zip_source_free(memory);
  EXPECT_EQ(back, text);
}

INSTANTIATE_TEST_SUITE_P(Texts, ZipRoundTrip,
                         testing::Values(std::string(), std::string("short"), std::string(100000, 'z')));

}  // namespace
