#pragma once

#include <support/DataIO.h>
#include <support/String.h>
#include <support/SupportDefs.h>
#include <support/TypeConstants.h>

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

struct entry_ref;
class BHandler;

// A message: a 32-bit code and named fields, each holding one or more values of a single type.
// Fields keep the order in which they were first added. Not thread safe; a message belongs to one
// thread at a time. Pointers returned by FindData and FindString stay valid until the field changes.
class BMessage {
public:
    BMessage();
    explicit BMessage(uint32 what);
    BMessage(const BMessage& other);
    BMessage& operator=(const BMessage& other);
    virtual ~BMessage();

    uint32 what;

    status_t GetInfo(const char* name, type_code* type, int32* count = nullptr) const;
    // The index-th field name, its type and count; B_BAD_INDEX past the last one.
    status_t GetInfo(
        type_code type, int32 index, char** nameFound, type_code* typeFound, int32* countFound = nullptr) const;
    int32 CountNames(type_code type) const;
    bool HasName(const char* name) const;
    bool IsEmpty() const;
    void MakeEmpty();

    // Adding appends a value; a field that exists with another type gives B_BAD_TYPE.
    status_t AddData(
        const char* name, type_code type, const void* data, ssize_t numBytes, bool isFixedSize = true, int32 count = 1);
    status_t AddString(const char* name, const char* string);
    status_t AddString(const char* name, const BString& string);
    status_t AddInt32(const char* name, int32 value);
    status_t AddInt64(const char* name, int64 value);
    status_t AddBool(const char* name, bool value);
    status_t AddFloat(const char* name, float value);
    status_t AddPointer(const char* name, const void* pointer);
    status_t AddRef(const char* name, const entry_ref* ref);
    status_t AddMessage(const char* name, const BMessage* message);
    // Every number type by its C++ type (int8, int16, int32, int64, bool, float, double): AddNumber<int8>.
    template <typename Number> status_t AddNumber(const char* name, Number value)
    {
        return AddData(name, NumberType<Number>(), &value, sizeof(value));
    }

    // Finding reads the index-th value; B_NAME_NOT_FOUND, B_BAD_TYPE or B_BAD_INDEX when it is not there.
    status_t FindData(const char* name, type_code type, int32 index, const void** data, ssize_t* numBytes) const;
    status_t FindString(const char* name, int32 index, BString* string) const;
    status_t FindString(const char* name, BString* string) const;
    status_t FindInt32(const char* name, int32 index, int32* value) const;
    status_t FindInt32(const char* name, int32* value) const;
    status_t FindInt64(const char* name, int32 index, int64* value) const;
    status_t FindInt64(const char* name, int64* value) const;
    status_t FindBool(const char* name, int32 index, bool* value) const;
    status_t FindBool(const char* name, bool* value) const;
    status_t FindFloat(const char* name, int32 index, float* value) const;
    status_t FindFloat(const char* name, float* value) const;
    status_t FindPointer(const char* name, int32 index, void** pointer) const;
    status_t FindPointer(const char* name, void** pointer) const;
    status_t FindRef(const char* name, int32 index, entry_ref* ref) const;
    status_t FindRef(const char* name, entry_ref* ref) const;
    status_t FindMessage(const char* name, int32 index, BMessage* message) const;
    template <typename Number> status_t FindNumber(const char* name, int32 index, Number* value) const
    {
        if (value == nullptr)
            return B_BAD_VALUE;
        const void* data;
        ssize_t size;
        status_t status = FindData(name, NumberType<Number>(), index, &data, &size);
        if (status != B_OK)
            return status;
        if (size != static_cast<ssize_t>(sizeof(Number)))
            return B_BAD_DATA;
        // A flattened bool may hold any byte.
        if constexpr (std::is_same_v<Number, bool>)
            *value = *static_cast<const uint8*>(data) != 0;
        else
            memcpy(value, data, sizeof(Number));
        return B_OK;
    }

    status_t RemoveName(const char* name);

    // The flattened form (see Message.cpp for the layout). Unflatten treats its input as hostile:
    // it fails with B_BAD_DATA on truncated, oversized or malformed input (B_NO_MEMORY, or the stream's
    // own error, where those happen) and then leaves the message as it was. From a stream it reads one
    // message and no byte more; a buffer must hold exactly one message.
    ssize_t FlattenedSize() const;
    status_t Flatten(char* buffer, ssize_t size) const;
    status_t Flatten(BDataIO* stream, ssize_t* size = nullptr) const;
    status_t Unflatten(const char* flatBuffer, ssize_t size);
    status_t Unflatten(BDataIO* stream);

    // Set by the looper that delivers the message; null for a message not delivered.
    bool WasDelivered() const { return fDelivered; }

private:
    template <typename Number> static constexpr type_code NumberType()
    {
        if constexpr (std::is_same_v<Number, int8>)
            return B_INT8_TYPE;
        else if constexpr (std::is_same_v<Number, int16>)
            return B_INT16_TYPE;
        else if constexpr (std::is_same_v<Number, int32>)
            return B_INT32_TYPE;
        else if constexpr (std::is_same_v<Number, int64>)
            return B_INT64_TYPE;
        else if constexpr (std::is_same_v<Number, bool>)
            return B_BOOL_TYPE;
        else if constexpr (std::is_same_v<Number, float>)
            return B_FLOAT_TYPE;
        else if constexpr (std::is_same_v<Number, double>)
            return B_DOUBLE_TYPE;
        else
            static_assert(sizeof(Number) == 0, "not a number type of messages");
    }

    friend class BLooper;
    struct Field;
    struct Format;
    std::vector<Field> fFields;
    bool fDelivered = false;
};
