#pragma once

#include "UmockdevApi.h"

#include <glib-object.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace kalo::pc {

// A block of a client's memory that umockdev copied over (and writes back when the ioctl
// completes), held by one reference that is dropped with this object.
class IoctlMemory
{
public:
    IoctlMemory() = default;
    // Resolves the pointer stored at offset inside parent to len bytes of the client's
    // memory; empty when the pointer is null or len is 0.
    static IoctlMemory resolve(UMockdevIoctlData* parent, size_t offset, size_t len)
    {
        GError* error = nullptr;
        UMockdevIoctlData* data = umockdev_ioctl_data_resolve(parent, offset, len, &error);
        if (error != nullptr) {
            g_error_free(error);
        }
        return IoctlMemory(data);
    }

    ~IoctlMemory() { reset(); }
    IoctlMemory(const IoctlMemory&) = delete;
    IoctlMemory& operator=(const IoctlMemory&) = delete;
    IoctlMemory(IoctlMemory&& other) noexcept
        : data_(std::exchange(other.data_, nullptr))
    {
    }
    IoctlMemory& operator=(IoctlMemory&& other) noexcept
    {
        if (this != &other) {
            reset();
            data_ = std::exchange(other.data_, nullptr);
        }
        return *this;
    }

    explicit operator bool() const { return data_ != nullptr; }
    UMockdevIoctlData* get() const { return data_; }
    uint8_t* bytes() const { return data_ != nullptr ? data_->data : nullptr; }
    size_t size() const { return data_ != nullptr ? static_cast<size_t>(data_->data_len) : 0; }

private:
    explicit IoctlMemory(UMockdevIoctlData* data)
        : data_(data)
    {
    }
    void reset()
    {
        if (data_ != nullptr) {
            g_object_unref(data_);
            data_ = nullptr;
        }
    }

    UMockdevIoctlData* data_ = nullptr;
};

} // namespace kalo::pc
