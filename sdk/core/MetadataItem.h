/*
 * Lets callers read a metadata value as an integer, text or float without knowing its kind.
 * MetadataItem supplies empty answers, and each subclass overrides the getters with its own
 * conversions. GetType tells which kind is stored, and so which getter returns the value
 * unconverted.
 */
#pragma once
// Typed metadata values: integer (type 1), text (type 2) and float (type 3); every kind answers every getter.

#include <cstdint>
#include <string>

namespace DUROVAV {

enum MetadataItemType : std::uint32_t {
    MetadataTypeNone = 0,
    MetadataTypeInt = 1,
    MetadataTypeString = 2,
    MetadataTypeFloat = 3,
};

class MetadataItem {
public:
    MetadataItem() = default;
    MetadataItem(const MetadataItem&) = delete;
    MetadataItem& operator=(const MetadataItem&) = delete;
    // Virtual so that deleting an item through a base pointer also releases a subclass's string.
    virtual ~MetadataItem() = default;

    virtual std::uint32_t GetType() const = 0;
    virtual std::uint32_t GetInt() const { return 0; }
    virtual std::string GetString() const { return {}; }
    virtual float GetFloat() const { return 0.0f; }
};

class MetadataInt : public MetadataItem {
public:
    explicit MetadataInt(std::uint32_t value) : value_(value) {}
    std::uint32_t GetType() const override { return MetadataTypeInt; }
    std::uint32_t GetInt() const override { return value_; }
    std::string GetString() const override;
    // A float holds whole numbers exactly only up to 16777216; 16777217 comes back as 16777216.
    float GetFloat() const override { return static_cast<float>(value_); }

private:
    std::uint32_t value_;
};

class MetadataString : public MetadataItem {
public:
    // A null pointer becomes empty text, since std::string cannot be built from null.
    explicit MetadataString(const char* value) : value_(value == nullptr ? "" : value) {}
    std::uint32_t GetType() const override { return MetadataTypeString; }
    std::uint32_t GetInt() const override;
    std::string GetString() const override { return value_; }
    // Follows GetInt, so the text "12" gives 2.0, its length, and not 12.
    float GetFloat() const override { return static_cast<float>(GetInt()); }

private:
    std::string value_;
};

class MetadataFloat : public MetadataItem {
public:
    explicit MetadataFloat(float value) : value_(value) {}
    std::uint32_t GetType() const override { return MetadataTypeFloat; }
    // Rounded half up, clamped to 0 .. 4294967295; NaN gives 0.
    std::uint32_t GetInt() const override;
    // printf's "%g": six significant digits.
    std::string GetString() const override;
    float GetFloat() const override { return value_; }

private:
    float value_;
};

}  // namespace DUROVAV
