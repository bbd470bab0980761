/*
 * Checks EngineError from three sides: each factory must give the expected kind and display text,
 * a few kinds must keep fixed numeric values, and io errors must keep their std::error_code. A
 * last test checks that escaped exceptions become Message errors whose text depends only on the
 * exception's class. The table-driven tests walk a const array of rows and stream each row's name
 * after every expectation, so a failure names the row that broke.
 */
#include "engine/minecraft/error.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <system_error>

namespace engine {
namespace {

TEST(EngineErrorTest, DisplayTextsFollowTheTable) {
    struct Case {
        const char* name;
        EngineError error;
        EngineError::Kind kind;
        // For the io row this comes from the error code's own message(), so the expectation
        // follows the standard library's wording and not a fixed string.
        std::string text;
    };
    // The detailed row shows that only its second argument reaches the display text.
    // io_invalid_input shares the Io kind with io but displays its own text.
    const Case cases[] = {
        {"unknown version", EngineError::unknown_version("Vanilla"), EngineError::UnknownVersion,
         "Unknown Vanilla version"},
        {"not found", EngineError::not_found("Java gamecore"), EngineError::NotFound,
         "Java gamecore not found"},
        {"parse failed", EngineError::parse_failed("Invalid artifact format: a:b"),
         EngineError::ParseFailed, "Could not parse: Invalid artifact format: a:b"},
        {"missing value", EngineError::missing_value("Child -> stdout"), EngineError::MissingValue,
         "Could not take optional value: Child -> stdout"},
        {"download status", EngineError::download_status("404 Not Found"),
         EngineError::DownloadStatus, "Download failed with status code: 404 Not Found"},
        {"timeout", EngineError::timeout(), EngineError::Timeout, "Timeout error"},
        {"message", EngineError::message("as is"), EngineError::Message, "as is"},
        {"malformed token", EngineError::malformed_token("x"), EngineError::MalformedToken,
         "Malformed token: x"},
        {"operation failed", EngineError::operation_failed("Processor failed: boom"),
         EngineError::OperationFailed, "Operation failed: Processor failed: boom"},
        {"unsupported architecture", EngineError::unsupported_architecture(),
         EngineError::UnsupportedArchitecture, "Unsupported architecture"},
        {"io", EngineError::io(std::make_error_code(std::errc::no_such_file_or_directory)),
         EngineError::Io, std::make_error_code(std::errc::no_such_file_or_directory).message()},
        {"io invalid input", EngineError::io_invalid_input("path leaves its folder: ../x"),
         EngineError::Io, "path leaves its folder: ../x"},
        {"strip prefix", EngineError::strip_prefix(), EngineError::StripPrefix, "prefix not found"},
        {"json", EngineError::json("trailing characters", 3, 7), EngineError::Json,
         "trailing characters at line 3 column 7"},
        {"zip", EngineError::zip("Invalid Zip archive: bad"), EngineError::Zip,
         "Invalid Zip archive: bad"},
        {"base64", EngineError::base64("Invalid padding"), EngineError::Base64, "Invalid padding"},
        {"http", EngineError::http("error decoding response body"), EngineError::Http,
         "error decoding response body"},
        {"detailed", EngineError::detailed("first", "second"), EngineError::Detailed, "second"},
        {"url parse", EngineError::url_parse("relative URL without a base"), EngineError::UrlParse,
         "relative URL without a base"},
    };
    // Both the kind and the text are checked for every row, so a factory that builds the right
    // text under the wrong kind still fails.
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind) << c.name;
        EXPECT_EQ(c.error.display(), c.text) << c.name;
    }
}

// Pins the numeric values of a few kinds, for example Io at 10 and UrlParse at 17. Inserting or
// reordering kinds ahead of these changes the numbers and fails this test.
TEST(EngineErrorTest, KindsAreNumberedAsInTheTable) {
    EXPECT_EQ(static_cast<int>(EngineError::UnknownVersion), 0);
    EXPECT_EQ(static_cast<int>(EngineError::Io), 10);
    EXPECT_EQ(static_cast<int>(EngineError::Json), 12);
    EXPECT_EQ(static_cast<int>(EngineError::Http), 15);
    EXPECT_EQ(static_cast<int>(EngineError::UrlParse), 17);
}

// io returns exactly the code it was given. io_invalid_input has no code argument, yet it must
// report std::errc::invalid_argument.
TEST(EngineErrorTest, IoKeepsItsCode) {
    const auto code = std::make_error_code(std::errc::permission_denied);
    EXPECT_EQ(EngineError::io(code).io_code(), code);
    EXPECT_EQ(EngineError::io_invalid_input("x").io_code(),
              std::make_error_code(std::errc::invalid_argument));
}

// What was thrown is told in the engine's words, by its class, never by its own text.
TEST(EngineErrorTest, AnEscapedExceptionIsNamedByItsClass) {
    struct Case {
        const char* name;
        std::exception_ptr thrown;
        std::string text;
    };
    // Rows group by outcome. std::bad_alloc and std::length_error both give the out-of-memory
    // text. A system_error with resource_unavailable_try_again or too_many_files_open gives the
    // system-resources text. Any other system_error, any other exception and a null exception_ptr
    // give plain "internal error". Texts such as "boom" never appear.
    const Case cases[] = {
        {"out of memory", std::make_exception_ptr(std::bad_alloc()),
         "internal error: out of memory"},
        {"text too long", std::make_exception_ptr(std::length_error("basic_string::_M_create")),
         "internal error: out of memory"},
        {"no thread",
         std::make_exception_ptr(
             std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again))),
         "internal error: out of system resources"},
        {"no descriptor",
         std::make_exception_ptr(
             std::system_error(std::make_error_code(std::errc::too_many_files_open))),
         "internal error: out of system resources"},
        {"another system failure",
         std::make_exception_ptr(
             std::system_error(std::make_error_code(std::errc::permission_denied))),
         "internal error"},
        {"a library's failure", std::make_exception_ptr(std::runtime_error("boom")),
         "internal error"},
        {"nothing held", nullptr, "internal error"},
    };
    // Every row must come back as kind Message, so only the display text tells these cases apart.
    for (const Case& c : cases) {
        const EngineError error = EngineError::escaped(c.thrown);
        EXPECT_EQ(error.kind(), EngineError::Message) << c.name;
        EXPECT_EQ(error.display(), c.text) << c.name;
    }
}

}  // namespace
}  // namespace engine
