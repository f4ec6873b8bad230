// Cursors of the database layer: TCursor reads the rows of an open
// statement forward and their columns by index or name, as numbers, text or
// timestamps.
#include <cctype>
#include <cstdint>
#include <string>

#include "Database.h"
#include "DatabaseImpl.h"

namespace db {

namespace detail {

namespace {

// Converts the engine's pair into a TDateTime: the date counts days from the engine's origin, and
// the time counts tenths of a millisecond, so dividing by 10 drops the sub-millisecond part. For
// example, date 15019 with time 10000 gives (1 × 86400000) + 1000 = 86401000 ms.
comm::TDateTime FromEngine(ISC_DATE date, ISC_TIME time) {
  int64_t ms = (static_cast<int64_t>(date) - kDateOriginShift) * kMsPerDay + time / 10;
  return comm::TDateTime::FromMsSinceEpoch(ms);
}

}  // namespace

}  // namespace detail

using detail::ThrowLayer;

// --- TCursor ---------------------------------------------------------------

TCursor::TCursor(std::shared_ptr<detail::TCursorImpl> impl) : impl_(std::move(impl)) {}
// Moving a cursor leaves the source with a null impl_, so the moved-from cursor reports zero
// columns and throws on Next and on every read.
TCursor::TCursor(TCursor&&) noexcept = default;
TCursor& TCursor::operator=(TCursor&&) noexcept = default;
TCursor::~TCursor() = default;

// Once the result set is exhausted, TCursorImpl records the end, so every later call returns false
// rather than throwing.
bool TCursor::Next() {
  if (!impl_) ThrowLayer("The cursor is empty");
  return impl_->Next();
}

// Keeps impl_ and closes only the engine result set, under the attachment's mutex. After Close,
// reads throw for lack of a current row, and Next throws unless the last row had already been
// passed.
void TCursor::Close() {
  if (!impl_) return;
  std::lock_guard lock(impl_->Core().mutex);
  impl_->Invalidate();
}

// Unlike the other members, an empty cursor does not throw here; it reports zero columns.
unsigned TCursor::ColumnCount() const { return impl_ ? static_cast<unsigned>(impl_->Columns().size()) : 0; }

// Searches in two passes so that an exact alias match wins. With aliases "Id" and "ID", the name
// "ID" returns the second column, even though the first matches it ignoring case. The second pass
// ignores case and falls back to the field name only for columns without an alias.
unsigned TCursor::ColumnIndex(std::string_view name) const {
  if (!impl_) ThrowLayer("The cursor is empty");
  const auto& columns = impl_->Columns();
  for (unsigned i = 0; i < columns.size(); ++i)
    if (columns[i].alias == name) return i;
  // Case is folded one byte at a time with toupper; the cast to unsigned char keeps bytes above
  // 127 a valid argument.
  auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
        return false;
    return true;
  };
  for (unsigned i = 0; i < columns.size(); ++i)
    if (same(columns[i].alias, name) || (columns[i].alias.empty() && same(columns[i].field, name))) return i;
  ThrowLayer("No column named " + std::string(name) + " in: " + impl_->Sql());
}

// The alias is preferred; the field name is used only when the alias is empty. Column() throws for
// an index out of range.
std::string TCursor::ColumnName(unsigned column) const {
  if (!impl_) ThrowLayer("The cursor is empty");
  const auto& c = impl_->Column(column);
  return c.alias.empty() ? c.field : c.alias;
}

// The null indicator is an int16 at nullOffset, and any non-zero value means NULL. Row() throws
// before the first Next, after the end and after Close.
bool TCursor::IsNull(unsigned column) const {
  if (!impl_) ThrowLayer("The cursor is empty");
  std::lock_guard lock(impl_->Core().mutex);
  const auto& c = impl_->Column(column);
  return detail::Get<int16_t>(impl_->Row(), c.nullOffset) != 0;
}

// NULL reads as 0, so only IsNull tells it apart from a stored zero. Scaled numbers are refused,
// booleans become 0 or 1, and other types throw.
int64_t TCursor::AsInt64(unsigned column) const {
  if (!impl_) ThrowLayer("The cursor is empty");
  std::lock_guard lock(impl_->Core().mutex);
  const auto& c = impl_->Column(column);
  const unsigned char* row = impl_->Row();
  if (detail::Get<int16_t>(row, c.nullOffset) != 0) return 0;
  if (c.scale != 0 && c.type != SQL_BOOLEAN)
    ThrowLayer("Column " + ColumnName(column) + " is a scaled number, not a whole number");
  switch (c.type) {
    case SQL_SHORT: return detail::Get<int16_t>(row, c.offset);
    case SQL_LONG: return detail::Get<int32_t>(row, c.offset);
    case SQL_INT64: return detail::Get<int64_t>(row, c.offset);
    case SQL_BOOLEAN: return detail::Get<unsigned char>(row, c.offset) != 0 ? 1 : 0;
    default: ThrowLayer("Column " + ColumnName(column) + " is " + detail::TypeName(c.type) + ", not a number");
  }
}

// Narrows the 64-bit value with a range check; a bigint holding 3000000000 throws here instead of
// wrapping.
int32_t TCursor::AsInt(unsigned column) const {
  int64_t v = AsInt64(column);
  if (v < INT32_MIN || v > INT32_MAX) ThrowLayer("Column " + ColumnName(column) + " is out of the integer range");
  return static_cast<int32_t>(v);
}

// NULL gives an empty string. The attachment mutex is recursive, so calling AsInt64 and AsDateTime
// while holding it does not deadlock.
std::string TCursor::AsString(unsigned column) const {
  if (!impl_) ThrowLayer("The cursor is empty");
  std::lock_guard lock(impl_->Core().mutex);
  const auto& c = impl_->Column(column);
  const unsigned char* row = impl_->Row();
  if (detail::Get<int16_t>(row, c.nullOffset) != 0) return {};
  switch (c.type) {
    case SQL_VARYING: {
      uint16_t n = detail::Get<uint16_t>(row, c.offset);
      // A length prefix larger than the declared length is cut to that length, so the copy stays
      // inside the column's space: a prefix of 300 on a 200-byte column yields 200 bytes.
      if (n > c.length) n = static_cast<uint16_t>(c.length);
      return std::string(reinterpret_cast<const char*>(row + c.offset + sizeof(uint16_t)), n);
    }
    case SQL_TEXT: {
      std::string text(reinterpret_cast<const char*>(row + c.offset), c.length);
      // The low byte of charSet is the character set id; every other fixed-width text loses its
      // space padding.
      if ((c.charSet & 0xFF) != 1)  // OCTETS keep their bytes
        while (!text.empty() && text.back() == ' ') text.pop_back();
      return text;
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
    case SQL_BOOLEAN:
      // Scaled numbers break out of the switch and reach the throw below.
      if (c.scale == 0 || c.type == SQL_BOOLEAN) return std::to_string(AsInt64(column));
      break;
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
      return AsDateTime(column).ToString();
    case SQL_BLOB:
      return impl_->ReadBlob(detail::Get<ISC_QUAD>(row, c.offset));
    default:
      break;
  }
  // Scaled numbers, time, float, double and any other type end here.
  ThrowLayer("Column " + ColumnName(column) + " is " + detail::TypeName(c.type) + ", which the layer does not read");
}

comm::TDateTime TCursor::AsDateTime(unsigned column) const {
  if (!impl_) ThrowLayer("The cursor is empty");
  std::lock_guard lock(impl_->Core().mutex);
  const auto& c = impl_->Column(column);
  const unsigned char* row = impl_->Row();
  // NULL returns a default-constructed TDateTime.
  if (detail::Get<int16_t>(row, c.nullOffset) != 0) return {};
  switch (c.type) {
    case SQL_TIMESTAMP:
      // A timestamp stores its time directly after its date.
      return detail::FromEngine(detail::Get<ISC_DATE>(row, c.offset),
                                detail::Get<ISC_TIME>(row, c.offset + sizeof(ISC_DATE)));
    case SQL_TYPE_DATE:
      // A date column reads as midnight of that day.
      return detail::FromEngine(detail::Get<ISC_DATE>(row, c.offset), 0);
    default:
      ThrowLayer("Column " + ColumnName(column) + " is " + detail::TypeName(c.type) + ", not a timestamp");
  }
}

}  // namespace db
