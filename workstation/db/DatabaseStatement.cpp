// Statements of the database layer: the input message built from the bound
// values (whole numbers, text checked against its declared length,
// timestamps) and TStatement over the prepared statement.
#include <cstdint>
#include <string>
#include <variant>

#include "Database.h"
#include "DatabaseImpl.h"

namespace db {

namespace detail {

namespace {

// Gives the bytes one character may take in the character set named by the low byte of charSet.
// Sets not listed count as one byte each.
unsigned BytesPerChar(unsigned charSet) {
  switch (charSet & 0xFF) {
    case 3:  // UNICODE_FSS
      return 3;
    case 4:   // UTF8
    case 69:  // GB18030
      return 4;
    case 5:   // SJIS_0208
    case 6:   // EUCJ_0208
    case 44:  // KSC_5601
    case 56:  // BIG_5
    case 57:  // GB_2312
    case 67:  // GBK
    case 68:  // CP943C
      return 2;
    default:
      return 1;
  }
}

}  // namespace

// Type codes reach this switch with the nullable bit already cleared by DescribeMeta, so they
// match the plain SQL_ constants.
const char* TypeName(unsigned type) {
  switch (type) {
    case SQL_SHORT: return "smallint";
    case SQL_LONG: return "integer";
    case SQL_INT64: return "bigint";
    case SQL_VARYING: return "varchar";
    case SQL_TEXT: return "char";
    case SQL_TIMESTAMP: return "timestamp";
    case SQL_TYPE_DATE: return "date";
    case SQL_TYPE_TIME: return "time";
    case SQL_BLOB: return "blob";
    case SQL_DOUBLE: return "double precision";
    case SQL_FLOAT: return "float";
    case SQL_BOOLEAN: return "boolean";
    default: return "unsupported type";
  }
}

namespace {

// Messages number parameters from one, so index 0 reads "Parameter 1".
std::string ParamText(size_t index) { return "Parameter " + std::to_string(index + 1); }

// Any scaled parameter is refused whatever its value. Narrower columns get a range check, so 40000
// fails for a smallint but is stored as int32 for an integer. Text, boolean and timestamp
// parameters throw here.
void PutInteger(unsigned char* buf, const TColumn& p, size_t index, int64_t v) {
  if (p.scale != 0) ThrowLayer(ParamText(index) + " is a scaled number; the layer binds only whole numbers");
  switch (p.type) {
    case SQL_SHORT:
      if (v < INT16_MIN || v > INT16_MAX) ThrowLayer(ParamText(index) + " is out of the smallint range");
      Put<int16_t>(buf, p.offset, static_cast<int16_t>(v));
      return;
    case SQL_LONG:
      if (v < INT32_MIN || v > INT32_MAX) ThrowLayer(ParamText(index) + " is out of the integer range");
      Put<int32_t>(buf, p.offset, static_cast<int32_t>(v));
      return;
    case SQL_INT64:
      Put<int64_t>(buf, p.offset, v);
      return;
    default:
      ThrowLayer(ParamText(index) + " takes " + TypeName(p.type) + ", not a number");
  }
}

// Checks two limits: characters against the declared bytes divided by BytesPerChar, then raw
// bytes. Both errors carry the dbeTooLong kind.
void PutText(unsigned char* buf, const TColumn& p, size_t index, const std::string& v) {
  if (p.type != SQL_VARYING && p.type != SQL_TEXT)
    ThrowLayer(ParamText(index) + " takes " + TypeName(p.type) + ", not text");
  unsigned bpc = BytesPerChar(p.charSet);
  size_t limit = p.length / bpc;
  size_t length = bpc == 1 ? v.size() : Utf8Length(v);
  if (length > limit)
    ThrowLayer(ParamText(index) + " is " + std::to_string(length) + " characters long; the limit is " +
                   std::to_string(limit),
               dbeTooLong);
  // Characters can take more bytes than BytesPerChar assumes. With a limit of 10 and a length of
  // 30, ten characters pass the first check, yet 40 bytes fail this one.
  if (v.size() > p.length)
    ThrowLayer(ParamText(index) + " is " + std::to_string(v.size()) + " bytes long; the limit is " +
                   std::to_string(p.length) + " bytes",
               dbeTooLong);
  // A varchar gets a 2-byte length prefix and then its bytes. A char is first filled with spaces
  // over its whole width and then overwritten, so shorter values end space-padded.
  if (p.type == SQL_VARYING) {
    Put<uint16_t>(buf, p.offset, static_cast<uint16_t>(v.size()));
    std::memcpy(buf + p.offset + sizeof(uint16_t), v.data(), v.size());
  } else {
    std::memset(buf + p.offset, ' ', p.length);
    std::memcpy(buf + p.offset, v.data(), v.size());
  }
}

// Inverse of the cursor's conversion. Milliseconds become tenths of a millisecond, and the days
// are shifted to the engine's origin.
void PutDateTime(unsigned char* buf, const TColumn& p, size_t index, const comm::TDateTime& v) {
  int64_t ms = v.MsSinceEpoch();
  int64_t days = ms / kMsPerDay;
  int64_t rest = ms % kMsPerDay;
  // C++ division truncates toward zero, so a negative ms leaves a negative rest; this step floors
  // it instead. For ms = -1: days 0 and rest -1 become days -1 and rest 86399999, giving date
  // 15017 and time 863999990.
  if (rest < 0) {
    rest += kMsPerDay;
    --days;
  }
  ISC_DATE date = static_cast<ISC_DATE>(days + kDateOriginShift);
  ISC_TIME time = static_cast<ISC_TIME>(rest * 10);
  switch (p.type) {
    case SQL_TIMESTAMP:
      Put<ISC_DATE>(buf, p.offset, date);
      Put<ISC_TIME>(buf, p.offset + sizeof(ISC_DATE), time);
      return;
    // A date column keeps only the day, and a time column keeps only the time of day.
    case SQL_TYPE_DATE:
      Put<ISC_DATE>(buf, p.offset, date);
      return;
    case SQL_TYPE_TIME:
      Put<ISC_TIME>(buf, p.offset, time);
      return;
    default:
      ThrowLayer(ParamText(index) + " takes " + TypeName(p.type) + ", not a timestamp");
  }
}

}  // namespace

// The value count must equal the parameter count exactly. The buffer starts zeroed, so a NULL
// parameter leaves its data bytes at zero.
std::vector<unsigned char> TStatementImpl::Bind(const TParams& values) const {
  if (values.size() != params_.size())
    ThrowLayer("The statement takes " + std::to_string(params_.size()) + " parameters, " +
               std::to_string(values.size()) + " given: " + sql_);
  std::vector<unsigned char> buffer(inLength_ + 8, 0);
  unsigned char* buf = buffer.data();
  for (size_t i = 0; i < values.size(); ++i) {
    const TColumn& p = params_[i];
    const TParam& v = values[i];
    bool null = std::holds_alternative<std::monostate>(v);
    // The null indicator is written before any type check; -1 marks NULL and 0 marks a value.
    Put<int16_t>(buf, p.nullOffset, null ? -1 : 0);
    if (null) continue;
    if (auto* x = std::get_if<int16_t>(&v))
      PutInteger(buf, p, i, *x);
    else if (auto* y = std::get_if<int32_t>(&v))
      PutInteger(buf, p, i, *y);
    else if (auto* z = std::get_if<int64_t>(&v))
      PutInteger(buf, p, i, *z);
    else if (auto* s = std::get_if<std::string>(&v))
      PutText(buf, p, i, *s);
    else if (auto* d = std::get_if<comm::TDateTime>(&v))
      PutDateTime(buf, p, i, *d);
  }
  return buffer;
}

}  // namespace detail

using detail::ConnectedCore;
using detail::ThrowLayer;

// --- TStatement ------------------------------------------------------------

TStatement::TStatement(TDatabase& database, std::string_view sql)
    : impl_(std::make_shared<detail::TStatementImpl>(ConnectedCore(database), sql)) {}

// Cursors hold the statement impl through shared_ptr, so it can outlive this TStatement.
TStatement::~TStatement() = default;

// The transaction and the statement must share the same attachment state, compared by address.
uint64_t TStatement::Execute(TTransaction& transaction, const TParams& params) {
  if (&transaction.Impl().Core() != &impl_->Core()) ThrowLayer("The transaction belongs to another attachment");
  return impl_->Execute(transaction.Impl(), params);
}

TCursor TStatement::Open(TTransaction& transaction, const TParams& params) {
  if (&transaction.Impl().Core() != &impl_->Core()) ThrowLayer("The transaction belongs to another attachment");
  // Holding the attachment mutex makes registering the cursor and opening its result set one step
  // for other threads using the attachment.
  std::lock_guard lock(impl_->Core().mutex);
  auto cursor = std::make_shared<detail::TCursorImpl>(impl_, transaction.Impl());
  cursor->Open(params);
  return TCursor(std::move(cursor));
}

const std::string& TStatement::Sql() const { return impl_->Sql(); }
// Both counts come from the metadata described when the statement was prepared.
unsigned TStatement::ParamCount() const { return static_cast<unsigned>(impl_->Params().size()); }
unsigned TStatement::ColumnCount() const { return static_cast<unsigned>(impl_->Columns().size()); }
std::string TStatement::Plan() const { return impl_->Plan(); }

}  // namespace db
