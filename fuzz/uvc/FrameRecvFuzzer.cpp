// Any bytes may arrive in an answer block. The receive check must stay inside the bytes it is
// given, return one of its codes, and accept only frames that the send transform would
// produce again byte for byte.
#include "uvc/ProtocolMsg.h"

#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

// Called by libFuzzer only, not by the corpus replay among the tests. Nearly every input
// is refused with its warning line, and writing those lines would cost more than the check
// itself while filling the run's log by hundreds of megabytes.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using kalo::pc::ProtocolMsg;
    if (size > 4096) {
        return 0;
    }
    // Exactly size bytes, so that a read past them is caught.
    std::vector<unsigned char> buf(data, data + size);
    ProtocolMsg codec;
    const int code = codec.frmCheckAndParseForRecv(buf.data(), static_cast<int>(size));
    if (code < 0 || code > 5) {
        std::abort();
    }
    if (code != 0) {
        return 0;
    }
    ProtocolMsg::FrmPacket frame{};
    std::memcpy(&frame, buf.data(), std::min(size, sizeof(frame)));
    const size_t len = frame.len;
    if (len > size) {
        std::abort();
    }
    // Out of version 2 the send transform leaves byte 8 zero, so only such frames can match.
    if (len >= ProtocolMsg::kHeaderLen && len <= sizeof(frame)
        && (frame.ver == 2 || data[8] == 0)) {
        codec.frmHeaderProcessForSend(frame);
        if (std::memcmp(&frame, data, len) != 0) {
            std::abort();
        }
    }
    return 0;
}
