// The flattened form of a message (version 1). Every integer of the layout is little-endian.
//
//   message  magic "WMSG" (4 bytes), version (u32, 1), total size in bytes with this header (u32),
//            what (u32), field count (u32), then the fields
//   field    type code (u32), flags (u32: bit 0 set for fixed-size values, all others clear),
//            name length (u32, > 0), the name (no NUL), value count (u32, > 0), then
//              fixed size:    item size (u32, > 0) and count * item size bytes of values
//              variable size: for each value its size (u32) and its bytes
//   values   numbers little-endian; bool and int8 one byte, int16 two, int32 and float four, int64,
//            double and pointers eight; strings with their closing NUL; refs as the directory's size
//            (u32) and bytes, then the name's size (u32) and bytes; messages as a whole flattened
//            message; values of every other type byte for byte as they were added.
//
// Names are unique within a message and the total size covers the fields exactly. Input that breaks
// any of this is refused whole; messages nest at most kMaxDepth deep.

#include "Message.h"

#include <storage/Entry.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <unordered_set>

namespace {

// Keeps a message as a list of named fields, each holding its values back to back as bytes, and
// converts that list to and from one flat block. Adding passes a value through Format::CheckValue
// before a field takes it; finding hands out bytes of the field or decodes them. Flatten measures
// with Format::Size and then fills the buffer with Format::Write, so those two must agree byte for
// byte. Unflatten has Format::Parse build a separate list and takes it over only when the whole
// input was good. Nested messages and refs stay in their flat form inside a field and are decoded
// when they are looked up.
constexpr char kMagic[4] = { 'W', 'M', 'S', 'G' };
constexpr uint32 kVersion = 1;
// Five four-byte items: magic at offset 0, version at 4, total size at 8, what at 12, field count
// at 16. CheckHeader, Parse and Write use these offsets directly.
constexpr size_t kHeaderSize = 20;
constexpr uint32 kFixedSizeFlag = 1;
// The outermost message is at depth 0, so 64 further levels may lie inside it. Parse and
// CheckValue call each other once per level, and this bounds how deep that recursion goes on the
// stack.
constexpr int32 kMaxDepth = 64;
// Smallest possible field: type, flags, name length, a one-byte name, count, one empty variable value.
constexpr size_t kMinFieldSize = 4 + 4 + 4 + 1 + 4 + 4;
// A stream is read in pieces of this size, so that a lying size costs no more than what arrives.
constexpr size_t kStreamChunk = 64 * 1024;

// Shifts rather than copying memory, so the result is little-endian on any host: 0x12345678 is
// written as 78 56 34 12.
void PutUInt32(char* out, uint32 value)
{
    for (int i = 0; i < 4; i++)
        out[i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

uint32 GetUInt32(const char* in)
{
    uint32 value = 0;
    // The step through uint8 matters where char is signed: the byte 0x80 would otherwise widen to
    // 0xffffff80 and set every higher bit of the result.
    for (int i = 0; i < 4; i++)
        value |= static_cast<uint32>(static_cast<uint8>(in[i])) << (8 * i);
    return value;
}

// The size of one number of the types stored as numbers; 0 for the others.
size_t NumberSize(type_code type)
{
    switch (type) {
    case B_INT16_TYPE:
        return 2;
    case B_INT32_TYPE:
    case B_FLOAT_TYPE:
        return 4;
    case B_INT64_TYPE:
    case B_DOUBLE_TYPE:
    case B_POINTER_TYPE:
        return 8;
    default:
        return 0;
    }
}

// The one size a value of an interpreted fixed-size type may have; 0 for the other types.
size_t ValueSize(type_code type)
{
    // These two are left out of NumberSize because a single byte has no order to swap, yet their
    // size must still be checked.
    if (type == B_BOOL_TYPE || type == B_INT8_TYPE)
        return 1;
    return NumberSize(type);
}

// Values are kept in host order in memory; this turns one value to little-endian and back.
void SwapToLittleEndian(type_code type, char* value, size_t size)
{
    if constexpr (std::endian::native == std::endian::big) {
        // Reverses just values whose size is that of their number type. Strings, refs, nested
        // messages and unknown types have a NumberSize of 0 and stay as they are; refs and
        // messages already carry little-endian integers.
        if (NumberSize(type) == size)
            std::reverse(value, value + size);
    } else {
        (void)type;
        (void)value;
        (void)size;
    }
}

// A cursor over input that is not owned: data moves forward as left shrinks, and the two change
// together. The pointers it gives out lead into the caller's buffer and live as long as that does.
struct Reader {
    const char* data;
    size_t left;

    bool Take(size_t size, const char** out)
    {
        // Compares with what is left instead of computing data + size, which could run past the
        // buffer for a large size. On failure neither the cursor nor *out changes.
        if (size > left)
            return false;
        *out = data;
        data += size;
        left -= size;
        return true;
    }

    bool UInt32(uint32* value)
    {
        const char* bytes;
        if (!Take(4, &bytes))
            return false;
        *value = GetUInt32(bytes);
        return true;
    }
};

// For directory "/a" and name "b" this makes 8 + 2 + 1 = 11 bytes: the length 2 at offset 0, "/a"
// at 4, the length 1 at 6 and "b" at 10. DecodeRef reads the same order.
std::vector<char> EncodeRef(const entry_ref& ref)
{
    std::vector<char> bytes(8 + ref.directory.Length() + ref.name.Length());
    char* out = bytes.data();
    PutUInt32(out, static_cast<uint32>(ref.directory.Length()));
    memcpy(out + 4, ref.directory.String(), ref.directory.Length());
    out += 4 + ref.directory.Length();
    PutUInt32(out, static_cast<uint32>(ref.name.Length()));
    memcpy(out + 4, ref.name.String(), ref.name.Length());
    return bytes;
}

// Reads a ref's value; the ref may be null to only check it.
bool DecodeRef(const char* data, size_t size, entry_ref* ref)
{
    Reader reader { data, size };
    uint32 directoryLength;
    uint32 nameLength;
    const char* directory;
    const char* name;
    // Both lengths must use up the value exactly; a byte left over after the name refuses it.
    // Nothing is written to ref before this check has passed.
    if (!reader.UInt32(&directoryLength) || !reader.Take(directoryLength, &directory) || !reader.UInt32(&nameLength)
        || !reader.Take(nameLength, &name) || reader.left != 0) {
        return false;
    }
    if (ref != nullptr) {
        ref->directory = BString(std::string(directory, directoryLength));
        ref->name = BString(std::string(name, nameLength));
    }
    return true;
}

// Stands in for the data of an empty value, so that a caller gets a pointer that is not null even
// when the vector behind it has no storage.
const char kNoBytes[1] = { 0 };

} // namespace

// All values of a field share one type and one layout. With fixedSize, data holds count * itemSize
// bytes and ends stays empty; otherwise itemSize is 0 and ends has count entries. A field in a
// message has at least one value, as Parse refuses a count of 0.
struct BMessage::Field {
    std::string name;
    type_code type = 0;
    bool fixedSize = true;
    size_t itemSize = 0;
    int32 count = 0;
    std::vector<char> data; // the values back to back
    std::vector<size_t> ends; // variable size: where each value ends in data

    // The index must already be within 0 and count - 1; FindData checks it, and Write loops over
    // that range. With variable values "hi" and "abc", closing NULs included, ends is 3, 7: value
    // 1 starts at 3 and is 4 bytes long.
    const char* ValueAt(int32 index, size_t* size) const
    {
        size_t start;
        if (fixedSize) {
            start = static_cast<size_t>(index) * itemSize;
            *size = itemSize;
        } else {
            start = index == 0 ? 0 : ends[index - 1];
            *size = ends[index] - start;
        }
        return *size == 0 ? kNoBytes : data.data() + start;
    }

    // Both vectors grow geometrically, so that n appends cost O(n). The end goes in first: a failed
    // allocation of the bytes takes it out again and leaves the field as it was.
    void Append(const char* bytes, size_t size)
    {
        // Taken before the insert, data.size() is still the start of the new value, so adding size
        // gives its end.
        if (!fixedSize)
            ends.push_back(data.size() + size);
        try {
            data.insert(data.end(), bytes, bytes + size);
        } catch (...) {
            if (!fixedSize)
                ends.pop_back();
            throw;
        }
        count++;
    }
};

// The flattened form and the checks every value passes, for messages built in memory and read alike.
struct BMessage::Format {
    static const Field* Find(const std::vector<Field>& fields, const char* name)
    {
        // A linear search in the order the fields were added. Names are unique, so the first match
        // is the one match.
        for (const Field& field : fields) {
            if (field.name == name)
                return &field;
        }
        return nullptr;
    }

    static Field* Find(std::vector<Field>& fields, const char* name)
    {
        // Dropping const is allowed here because the list came in as non-const; the search itself
        // is shared with the const version.
        return const_cast<Field*>(Find(static_cast<const std::vector<Field>&>(fields), name));
    }

    // B_OK when a value of this type may hold these bytes; depth is that of a message in the value.
    static status_t CheckValue(type_code type, const char* data, size_t size, int32 depth)
    {
        // Types of one exact size are settled here, whether their field is fixed or variable, so
        // an int32 value of 8 bytes is refused. The types in the switch have an expected size of
        // 0.
        size_t expected = ValueSize(type);
        if (expected != 0)
            return size == expected ? B_OK : B_BAD_DATA;
        switch (type) {
        // B_ANY_TYPE is the wildcard of FindData, GetInfo and CountNames, so no value may be
        // stored under it.
        case B_ANY_TYPE:
            return B_BAD_DATA;
        case B_STRING_TYPE:
            // At least the closing NUL is required, since FindString takes one off the size to get
            // the text's length.
            return size >= 1 && data[size - 1] == '\0' ? B_OK : B_BAD_DATA;
        case B_REF_TYPE:
            return DecodeRef(data, size, nullptr) ? B_OK : B_BAD_DATA;
        case B_MESSAGE_TYPE:
            // Checks the nested message, and whatever is nested in it, without building fields.
            // FindMessage parses it again when it is asked for.
            return Parse(data, size, depth, nullptr, nullptr);
        default:
            return B_OK;
        }
    }

    // Reads the first 12 bytes without a size to check them against, so the caller must have a
    // full header in hand. Both callers make sure of kHeaderSize bytes first.
    static status_t CheckHeader(const char* data, size_t* total)
    {
        if (memcmp(data, kMagic, sizeof(kMagic)) != 0 || GetUInt32(data + 4) != kVersion)
            return B_BAD_DATA;
        *total = GetUInt32(data + 8);
        return *total >= kHeaderSize ? B_OK : B_BAD_DATA;
    }

    // Reads one whole flattened message of exactly size bytes. With null outputs it only checks it.
    static status_t Parse(const char* data, size_t size, int32 depth, uint32* what, std::vector<Field>* out)
    {
        // The size is tested before CheckHeader reads from data. The total in the header must then
        // equal size, so neither a cut-off message nor one with bytes after it gets through.
        if (depth > kMaxDepth || size < kHeaderSize)
            return B_BAD_DATA;
        size_t total;
        if (CheckHeader(data, &total) != B_OK || total != size)
            return B_BAD_DATA;
        uint32 fieldCount = GetUInt32(data + 16);
        Reader reader { data + kHeaderSize, size - kHeaderSize };
        // Bounds the count by what the bytes could hold before any memory is reserved for it. With
        // 50 bytes after the header, at most 50 / 21 = 2 fields are accepted.
        if (fieldCount > reader.left / kMinFieldSize)
            return B_BAD_DATA;
        // The views point into the input, not into the fields, so they stay valid while fields are
        // moved into out.
        std::unordered_set<std::string_view> names;
        names.reserve(fieldCount);
        if (out != nullptr)
            out->reserve(fieldCount);
        for (uint32 f = 0; f < fieldCount; f++) {
            uint32 type;
            uint32 flags;
            uint32 nameLength;
            const char* name;
            uint32 count;
            if (!reader.UInt32(&type) || !reader.UInt32(&flags) || !reader.UInt32(&nameLength) || nameLength == 0
                || !reader.Take(nameLength, &name) || !reader.UInt32(&count)) {
                return B_BAD_DATA;
            }
            std::string_view nameView(name, nameLength);
            // A name with a NUL inside could not be found again, as lookups compare with a C
            // string. The upper limit on count keeps it within the int32 of Field::count.
            if ((flags & ~kFixedSizeFlag) != 0 || type == B_ANY_TYPE || nameView.find('\0') != std::string_view::npos
                || !names.insert(nameView).second || count == 0
                || count > static_cast<uint32>(std::numeric_limits<int32>::max())) {
                return B_BAD_DATA;
            }
            Field field;
            field.type = type;
            field.fixedSize = (flags & kFixedSizeFlag) != 0;
            if (field.fixedSize) {
                uint32 itemSize;
                const char* values;
                // The product is formed in 64 bits, where two 32-bit factors cannot overflow:
                // 65536 * 65536 would come out as 0 in 32 bits and pass. An item size of 0 is
                // refused, as it would allow any count at no cost in bytes.
                if (!reader.UInt32(&itemSize) || itemSize == 0
                    || static_cast<uint64>(itemSize) * count > static_cast<uint64>(reader.left)
                    || !reader.Take(static_cast<size_t>(itemSize) * count, &values)) {
                    return B_BAD_DATA;
                }
                for (uint32 i = 0; i < count; i++) {
                    if (CheckValue(type, values + static_cast<size_t>(i) * itemSize, itemSize, depth + 1) != B_OK)
                        return B_BAD_DATA;
                }
                // The values are copied in one block and then brought to host order in place. The
                // checks above ran on the input itself, so a check without outputs copies no
                // values.
                if (out != nullptr) {
                    field.itemSize = itemSize;
                    field.data.assign(values, values + static_cast<size_t>(itemSize) * count);
                    field.count = static_cast<int32>(count);
                    for (uint32 i = 0; i < count; i++)
                        SwapToLittleEndian(type, field.data.data() + static_cast<size_t>(i) * itemSize, itemSize);
                }
            } else {
                // Every value costs at least its four-byte size, which bounds what count may ask for.
                if (count > reader.left / 4)
                    return B_BAD_DATA;
                if (out != nullptr)
                    field.ends.reserve(count);
                for (uint32 i = 0; i < count; i++) {
                    uint32 valueSize;
                    const char* value;
                    if (!reader.UInt32(&valueSize) || !reader.Take(valueSize, &value)
                        || CheckValue(type, value, valueSize, depth + 1) != B_OK) {
                        return B_BAD_DATA;
                    }
                    if (out != nullptr) {
                        field.Append(value, valueSize);
                        // Append put the value at the end of data, so it starts valueSize bytes
                        // before that end.
                        SwapToLittleEndian(type, field.data.data() + field.data.size() - valueSize, valueSize);
                    }
                }
            }
            if (out != nullptr) {
                field.name.assign(name, nameLength);
                out->push_back(std::move(field));
            }
        }
        // Bytes after the last field refuse the message, which keeps the field count and the total
        // size in agreement.
        if (reader.left != 0)
            return B_BAD_DATA;
        // Set last, so a refused message leaves *what alone. The list in out may be partly filled
        // by then, which is why Unflatten passes a local one.
        if (what != nullptr)
            *what = GetUInt32(data + 12);
        return B_OK;
    }

    // The 16 bytes are type, flags, name length and count; a fixed field adds one item size, a
    // variable one a size per value. A message with one int32 named "a" takes 20 + 16 + 1 + 4 + 4
    // = 45 bytes. The sum is kept in 64 bits so that FlattenedSize can see when it outgrows the
    // u32 of the header.
    static uint64 Size(const BMessage& message)
    {
        uint64 total = kHeaderSize;
        for (const Field& field : message.fFields) {
            total += 16 + field.name.size() + field.data.size();
            total += field.fixedSize ? 4 : 4 * static_cast<uint64>(field.count);
        }
        return total;
    }

    // Checks no bounds: out must have room for the bytes Size counts, and total must be that
    // number. A change to the layout has to be made here, in Size and in Parse together.
    static void Write(const BMessage& message, char* out, uint32 total)
    {
        memcpy(out, kMagic, sizeof(kMagic));
        PutUInt32(out + 4, kVersion);
        PutUInt32(out + 8, total);
        PutUInt32(out + 12, message.what);
        PutUInt32(out + 16, static_cast<uint32>(message.fFields.size()));
        out += kHeaderSize;
        for (const Field& field : message.fFields) {
            PutUInt32(out, field.type);
            PutUInt32(out + 4, field.fixedSize ? kFixedSizeFlag : 0);
            PutUInt32(out + 8, static_cast<uint32>(field.name.size()));
            memcpy(out + 12, field.name.data(), field.name.size());
            out += 12 + field.name.size();
            PutUInt32(out, static_cast<uint32>(field.count));
            out += 4;
            if (field.fixedSize) {
                PutUInt32(out, static_cast<uint32>(field.itemSize));
                out += 4;
            }
            for (int32 i = 0; i < field.count; i++) {
                size_t size;
                const char* value = field.ValueAt(i, &size);
                if (!field.fixedSize) {
                    PutUInt32(out, static_cast<uint32>(size));
                    out += 4;
                }
                memcpy(out, value, size);
                // Swaps the copy in the output, so the message itself keeps its host order and can
                // stay const.
                SwapToLittleEndian(field.type, out, size);
                out += size;
            }
        }
    }
};

BMessage::BMessage()
    : what(0)
{
}

BMessage::BMessage(uint32 code)
    : what(code)
{
}

// The copy has values of its own, so BLooper::PostMessage can queue it while the caller goes on
// changing or deletes the original. The fDelivered mark that the looper sets is not taken over.
BMessage::BMessage(const BMessage& other)
    : what(other.what)
    , fFields(other.fFields)
{
}

BMessage& BMessage::operator=(const BMessage& other)
{
    if (this != &other) {
        what = other.what;
        fFields = other.fFields;
    }
    return *this;
}

// Defined in this source file because destroying the list of fields needs Field to be a complete
// type, which it becomes above.
BMessage::~BMessage() = default;

status_t BMessage::GetInfo(const char* name, type_code* type, int32* count) const
{
    if (name == nullptr)
        return B_BAD_VALUE;
    const Field* field = Format::Find(fFields, name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    if (type != nullptr)
        *type = field->type;
    if (count != nullptr)
        *count = field->count;
    return B_OK;
}

// The index counts just the fields of the wanted type. With int32 "a", string "b" and int32 "c",
// index 1 of B_INT32_TYPE finds "c".
status_t BMessage::GetInfo(type_code type, int32 index, char** nameFound, type_code* typeFound, int32* countFound) const
{
    if (index < 0)
        return B_BAD_INDEX;
    int32 seen = 0;
    for (const Field& field : fFields) {
        if (type != B_ANY_TYPE && field.type != type)
            continue;
        if (seen++ != index)
            continue;
        // Points into the field's own name and is not a copy: it must not be written to or freed,
        // and it is good only until the message's fields change.
        if (nameFound != nullptr)
            *nameFound = const_cast<char*>(field.name.c_str());
        if (typeFound != nullptr)
            *typeFound = field.type;
        if (countFound != nullptr)
            *countFound = field.count;
        return B_OK;
    }
    // B_BAD_TYPE says that no field has the type at all; B_BAD_INDEX that there are some, but not
    // that many. For B_ANY_TYPE it is B_BAD_INDEX even when the message is empty.
    return seen == 0 && type != B_ANY_TYPE ? B_BAD_TYPE : B_BAD_INDEX;
}

// Counts fields, not values: a name with five values counts once.
int32 BMessage::CountNames(type_code type) const
{
    if (type == B_ANY_TYPE)
        return static_cast<int32>(fFields.size());
    return static_cast<int32>(
        std::count_if(fFields.begin(), fFields.end(), [type](const Field& field) { return field.type == type; }));
}

bool BMessage::HasName(const char* name) const
{
    // A null name makes GetInfo return B_BAD_VALUE, so it counts as not there.
    return GetInfo(name, nullptr) == B_OK;
}

bool BMessage::IsEmpty() const
{
    return fFields.empty();
}

// Removes the fields but keeps what.
void BMessage::MakeEmpty()
{
    fFields.clear();
}

// Appends to the field of that name or starts a new one. The first value settles the type, the
// layout and, for a fixed layout, the size of all later ones.
status_t BMessage::AddData(
    const char* name, type_code type, const void* data, ssize_t numBytes, bool isFixedSize, int32)
{
    // The upper limit is that of the u32 in which the flat form stores a size.
    if (name == nullptr || name[0] == '\0' || numBytes < 0 || (data == nullptr && numBytes > 0)
        || static_cast<uint64>(numBytes) > std::numeric_limits<uint32>::max()) {
        return B_BAD_VALUE;
    }
    const char* bytes = numBytes == 0 ? kNoBytes : static_cast<const char*>(data);
    size_t size = static_cast<size_t>(numBytes);
    Field* field = Format::Find(fFields, name);
    if (field != nullptr && field->type != type)
        return B_BAD_TYPE;
    // For a field that exists, isFixedSize is ignored and the field's own layout holds. If that is
    // fixed at 4 bytes, a value of 8 bytes is refused below.
    bool fixedSize = field != nullptr ? field->fixedSize : isFixedSize;
    if (fixedSize && (size == 0 || (field != nullptr && size != field->itemSize)))
        return B_BAD_VALUE;
    if (field != nullptr && field->count == std::numeric_limits<int32>::max())
        return B_BAD_VALUE;
    // Starts at depth 1, the depth the value has inside this message, as Parse would count it. So
    // a nested message accepted here is not too deep for this message to be read back.
    if (Format::CheckValue(type, bytes, size, 1) != B_OK)
        return B_BAD_VALUE;
    try {
        if (field != nullptr) {
            field->Append(bytes, size);
        } else {
            // The field gets its value before it joins the list, so a failed allocation leaves no
            // field without values behind.
            Field added;
            added.name = name;
            added.type = type;
            added.fixedSize = fixedSize;
            added.itemSize = fixedSize ? size : 0;
            added.Append(bytes, size);
            fFields.push_back(std::move(added));
        }
    } catch (const std::bad_alloc&) {
        return B_NO_MEMORY;
    }
    return B_OK;
}

status_t BMessage::AddString(const char* name, const char* string)
{
    if (string == nullptr)
        return B_BAD_VALUE;
    // The + 1 stores the closing NUL, which CheckValue demands. The field is variable in size, so
    // strings of different lengths can share a name.
    return AddData(name, B_STRING_TYPE, string, static_cast<ssize_t>(strlen(string) + 1), false);
}

status_t BMessage::AddString(const char* name, const BString& string)
{
    return AddData(name, B_STRING_TYPE, string.String(), string.Length() + 1, false);
}

status_t BMessage::AddInt32(const char* name, int32 value)
{
    return AddData(name, B_INT32_TYPE, &value, sizeof(value));
}

status_t BMessage::AddInt64(const char* name, int64 value)
{
    return AddData(name, B_INT64_TYPE, &value, sizeof(value));
}

status_t BMessage::AddBool(const char* name, bool value)
{
    return AddNumber(name, value);
}

status_t BMessage::AddFloat(const char* name, float value)
{
    return AddNumber(name, value);
}

status_t BMessage::AddPointer(const char* name, const void* pointer)
{
    // Widened to 64 bits, so a pointer takes eight bytes on every platform, the size ValueSize
    // expects for it.
    uint64 value = reinterpret_cast<uintptr_t>(pointer);
    return AddData(name, B_POINTER_TYPE, &value, sizeof(value));
}

status_t BMessage::AddRef(const char* name, const entry_ref* ref)
{
    if (ref == nullptr)
        return B_BAD_VALUE;
    try {
        std::vector<char> bytes = EncodeRef(*ref);
        return AddData(name, B_REF_TYPE, bytes.data(), static_cast<ssize_t>(bytes.size()), false);
    } catch (const std::bad_alloc&) {
        return B_NO_MEMORY;
    }
}

status_t BMessage::AddMessage(const char* name, const BMessage* message)
{
    if (message == nullptr)
        return B_BAD_VALUE;
    ssize_t size = message->FlattenedSize();
    if (size < 0)
        return static_cast<status_t>(size);
    try {
        std::vector<char> bytes(static_cast<size_t>(size));
        // Flattens into a buffer of its own before this message is touched, so a message can even
        // be added to itself: the field then holds the state it had before.
        status_t status = message->Flatten(bytes.data(), size);
        if (status != B_OK)
            return status;
        return AddData(name, B_MESSAGE_TYPE, bytes.data(), size, false);
    } catch (const std::bad_alloc&) {
        return B_NO_MEMORY;
    }
}

// Gives a pointer into the field's storage rather than a copy; it holds until the field grows or
// is removed, or the message is assigned to or destroyed. B_ANY_TYPE accepts a field of any type.
status_t BMessage::FindData(const char* name, type_code type, int32 index, const void** data, ssize_t* numBytes) const
{
    if (name == nullptr || data == nullptr)
        return B_BAD_VALUE;
    const Field* field = Format::Find(fFields, name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    if (type != B_ANY_TYPE && field->type != type)
        return B_BAD_TYPE;
    if (index < 0 || index >= field->count)
        return B_BAD_INDEX;
    size_t size;
    *data = field->ValueAt(index, &size);
    if (numBytes != nullptr)
        *numBytes = static_cast<ssize_t>(size);
    return B_OK;
}

status_t BMessage::FindString(const char* name, int32 index, BString* string) const
{
    if (string == nullptr)
        return B_BAD_VALUE;
    const void* data;
    ssize_t size;
    status_t status = FindData(name, B_STRING_TYPE, index, &data, &size);
    // Leaves out the closing NUL; CheckValue has made sure there is one, so size - 1 is never
    // negative. On failure *string keeps its value.
    if (status == B_OK)
        *string = BString(std::string(static_cast<const char*>(data), static_cast<size_t>(size) - 1));
    return status;
}

status_t BMessage::FindString(const char* name, BString* string) const
{
    return FindString(name, 0, string);
}

status_t BMessage::FindInt32(const char* name, int32 index, int32* value) const
{
    return FindNumber(name, index, value);
}

status_t BMessage::FindInt32(const char* name, int32* value) const
{
    return FindInt32(name, 0, value);
}

status_t BMessage::FindInt64(const char* name, int32 index, int64* value) const
{
    return FindNumber(name, index, value);
}

status_t BMessage::FindInt64(const char* name, int64* value) const
{
    return FindNumber(name, 0, value);
}

status_t BMessage::FindBool(const char* name, int32 index, bool* value) const
{
    return FindNumber(name, index, value);
}

status_t BMessage::FindBool(const char* name, bool* value) const
{
    return FindNumber(name, 0, value);
}

status_t BMessage::FindFloat(const char* name, int32 index, float* value) const
{
    return FindNumber(name, index, value);
}

status_t BMessage::FindFloat(const char* name, float* value) const
{
    return FindNumber(name, 0, value);
}

status_t BMessage::FindPointer(const char* name, int32 index, void** pointer) const
{
    if (pointer == nullptr)
        return B_BAD_VALUE;
    const void* data;
    ssize_t size;
    status_t status = FindData(name, B_POINTER_TYPE, index, &data, &size);
    if (status == B_OK && size != static_cast<ssize_t>(sizeof(uint64)))
        status = B_BAD_DATA;
    uint64 value = 0;
    // Copied out byte by byte because the storage is a plain char vector; the value is narrowed to
    // the platform's pointer width only afterwards.
    if (status == B_OK)
        memcpy(&value, data, sizeof(value));
    if (status == B_OK)
        *pointer = reinterpret_cast<void*>(static_cast<uintptr_t>(value));
    return status;
}

status_t BMessage::FindPointer(const char* name, void** pointer) const
{
    return FindPointer(name, 0, pointer);
}

status_t BMessage::FindRef(const char* name, int32 index, entry_ref* ref) const
{
    if (ref == nullptr)
        return B_BAD_VALUE;
    const void* data;
    ssize_t size;
    status_t status = FindData(name, B_REF_TYPE, index, &data, &size);
    if (status != B_OK)
        return status;
    // Decoded into a local ref first, so *ref is untouched when the value is refused.
    entry_ref found;
    if (!DecodeRef(static_cast<const char*>(data), static_cast<size_t>(size), &found))
        return B_BAD_DATA;
    *ref = found;
    return B_OK;
}

status_t BMessage::FindRef(const char* name, entry_ref* ref) const
{
    return FindRef(name, 0, ref);
}

status_t BMessage::FindMessage(const char* name, int32 index, BMessage* message) const
{
    if (message == nullptr)
        return B_BAD_VALUE;
    const void* data;
    ssize_t size;
    status_t status = FindData(name, B_MESSAGE_TYPE, index, &data, &size);
    if (status != B_OK)
        return status;
    // Parses the stored flat form afresh, so the result is independent of this message and
    // changing it does not alter the field. It replaces the fields message had, or leaves them if
    // parsing fails.
    return message->Unflatten(static_cast<const char*>(data), size);
}

status_t BMessage::RemoveName(const char* name)
{
    if (name == nullptr)
        return B_BAD_VALUE;
    auto found
        = std::find_if(fFields.begin(), fFields.end(), [name](const Field& field) { return field.name == name; });
    if (found == fFields.end())
        return B_NAME_NOT_FOUND;
    // The other fields keep their order, but those after it move down by one in the index GetInfo
    // takes.
    fFields.erase(found);
    return B_OK;
}

// A negative result is a status, not a size; both Flatten methods and AddMessage test for that
// before using it.
ssize_t BMessage::FlattenedSize() const
{
    uint64 size = Format::Size(*this);
    if (size > std::numeric_limits<uint32>::max())
        return B_BAD_VALUE;
    return static_cast<ssize_t>(size);
}

status_t BMessage::Flatten(char* buffer, ssize_t size) const
{
    ssize_t needed = FlattenedSize();
    if (needed < 0)
        return static_cast<status_t>(needed);
    // A larger buffer is fine: just the needed bytes are written, and that number goes into the
    // header. A caller must pass on that size, not the buffer's, as Unflatten insists on an exact
    // match.
    if (buffer == nullptr || size < needed)
        return B_BUFFER_OVERFLOW;
    Format::Write(*this, buffer, static_cast<uint32>(needed));
    return B_OK;
}

status_t BMessage::Flatten(BDataIO* stream, ssize_t* size) const
{
    if (stream == nullptr)
        return B_BAD_VALUE;
    ssize_t needed = FlattenedSize();
    if (needed < 0)
        return static_cast<status_t>(needed);
    std::vector<char> bytes;
    try {
        bytes.resize(static_cast<size_t>(needed));
    } catch (const std::bad_alloc&) {
        return B_NO_MEMORY;
    }
    // The message is built whole in memory before the stream sees any of it, so running out of
    // memory writes nothing.
    Format::Write(*this, bytes.data(), static_cast<uint32>(needed));
    status_t status = stream->WriteExactly(bytes.data(), bytes.size());
    if (status == B_OK && size != nullptr)
        *size = needed;
    return status;
}

status_t BMessage::Unflatten(const char* flatBuffer, ssize_t size)
{
    if (flatBuffer == nullptr || size < 0)
        return B_BAD_VALUE;
    try {
        uint32 code;
        std::vector<Field> fields;
        status_t status = Format::Parse(flatBuffer, static_cast<size_t>(size), 0, &code, &fields);
        if (status != B_OK)
            return status;
        // Reached only after the whole input has passed, and the swap cannot fail: a refused
        // buffer leaves the message as it was. The old fields go away with the local list.
        what = code;
        fFields.swap(fields);
    } catch (const std::bad_alloc&) {
        return B_NO_MEMORY;
    }
    return B_OK;
}

// Reads the header to learn the total and then just that many bytes, so whatever follows the
// message stays in the stream. What was read before a failure is not put back.
status_t BMessage::Unflatten(BDataIO* stream)
{
    if (stream == nullptr)
        return B_BAD_VALUE;
    try {
        std::vector<char> bytes(kHeaderSize);
        status_t status = stream->ReadExactly(bytes.data(), kHeaderSize);
        if (status != B_OK)
            return status;
        size_t total;
        if (Format::CheckHeader(bytes.data(), &total) != B_OK)
            return B_BAD_DATA;
        // For a total of 150000 the 20 header bytes are followed by pieces of 65536, 65536 and
        // 18908. The buffer grows one piece at a time, and a failed read ends the loop before the
        // next is allocated.
        while (bytes.size() < total) {
            size_t done = bytes.size();
            size_t chunk = std::min(kStreamChunk, total - done);
            bytes.resize(done + chunk);
            status = stream->ReadExactly(bytes.data() + done, chunk);
            if (status != B_OK)
                return status;
        }
        // The buffer still starts with the header, so the complete check runs over it, including
        // that the total matches its size.
        return Unflatten(bytes.data(), static_cast<ssize_t>(bytes.size()));
    } catch (const std::bad_alloc&) {
        return B_NO_MEMORY;
    }
}
