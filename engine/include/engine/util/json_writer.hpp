#pragma once
// The output side of the record writers: compact JSON, or the same indented by two spaces.
// A Writer belongs to one write on one thread; it shares nothing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine::json {
class Value;
}

namespace engine::json::detail {

class Writer {
  public:
    explicit Writer(bool pretty) : pretty_(pretty) {}

    void null() { out_ += "null"; }
    void boolean(bool b) { out_ += b ? "true" : "false"; }
    void integer(std::int64_t i);
    void unsigned_integer(std::uint64_t u);
    void floating(double d);
    void string(std::string_view s);
    void value(const Value& v);

    void begin_object() { open('{'); }
    void key(std::string_view k);
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void element() { item(); }
    void end_array() { close(']'); }

    std::string take() { return std::move(out_); }

  private:
    void open(char bracket);
    void item();
    void close(char bracket);

    bool pretty_;
    std::string out_;
    std::vector<bool> filled_;  // per open container: whether it has an entry yet
};

}  // namespace engine::json::detail
