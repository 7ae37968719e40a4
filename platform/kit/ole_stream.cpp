// Streams over memory: a QBuffer that grows as it is written.
#include "platform/kit/ole.h"
#include "platform/kit/unknown.h"

#include <QBuffer>
#include <QByteArray>
#include <limits>

namespace {

// Wraps a QBuffer opened read-write over its own QByteArray. Read, Write and Seek share the
// buffer's single position.
class BufferStream final : public SOUI::SSingleInterface<IStream, IID_IStream> {
public:
    BufferStream() { m_buffer.open(QIODevice::ReadWrite); }


    HRESULT Read(void *buffer, ULONG count, ULONG *read) override
    {
        if (!buffer && count)
            return STG_E_INVALIDPOINTER;
        // A count of zero skips the read. A negative result from QBuffer (an error) counts as zero
        // bytes.
        qint64 got = count ? m_buffer.read(static_cast<char *>(buffer), count) : 0;
        if (got < 0)
            got = 0;
        if (read)
            *read = static_cast<ULONG>(got);
        // With 10 bytes left and 16 asked, *read is 10 and the answer is S_FALSE.
        return static_cast<ULONG>(got) == count ? S_OK : S_FALSE;
    }

    HRESULT Write(const void *buffer, ULONG count, ULONG *written) override
    {
        if (!buffer && count)
            return STG_E_INVALIDPOINTER;
        // A failed or short write answers E_OUTOFMEMORY, with *written clamped to zero or more.
        qint64 put = count ? m_buffer.write(static_cast<const char *>(buffer), count) : 0;
        if (written)
            *written = put < 0 ? 0 : static_cast<ULONG>(put);
        return put == static_cast<qint64>(count) ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *newPosition) override
    {
        qint64 base;
        switch (origin) {
        case STREAM_SEEK_SET:
            base = 0;
            break;
        case STREAM_SEEK_CUR:
            base = m_buffer.pos();
            break;
        case STREAM_SEEK_END:
            base = m_buffer.size();
            break;
        default:
            return STG_E_INVALIDFUNCTION;
        }
        // A position before the start is refused; one past the end is allowed (a
        // write there fills the gap with zeros).
        if ((move.QuadPart < 0 && -move.QuadPart > base) ||
            (move.QuadPart > 0 && move.QuadPart > std::numeric_limits<int>::max() - base))
            return STG_E_INVALIDFUNCTION;
        // The checks above keep pos between 0 and int max. For example, base 100 with move -150 is
        // refused before it gets here.
        qint64 pos = base + move.QuadPart;
        if (!m_buffer.seek(pos))
            return STG_E_INVALIDFUNCTION;
        if (newPosition)
            newPosition->QuadPart = static_cast<uint64_t>(pos);
        return S_OK;
    }

    HRESULT SetSize(ULARGE_INTEGER size) override
    {
        // Sizes past int max are refused. resize pads new bytes with zeros when growing and cuts
        // the data when shrinking; this code leaves the position unchanged.
        if (size.QuadPart > static_cast<uint64_t>(std::numeric_limits<int>::max()))
            return E_OUTOFMEMORY;
        QByteArray &data = m_buffer.buffer();
        data.resize(static_cast<qsizetype>(size.QuadPart), '\0');
        return S_OK;
    }

    // The flag is ignored: no name is ever allocated, so pwcsName stays null.
    HRESULT Stat(STATSTG *stat, DWORD) override
    {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = static_cast<uint64_t>(m_buffer.size());
        stat->grfMode = STGM_READWRITE;
        return S_OK;
    }

private:
    QBuffer m_buffer;
};

} // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL, IStream **stream)
{
    if (!stream)
        return E_INVALIDARG;
    *stream = nullptr;
    // Only a null handle is taken; the stream always owns fresh memory.
    if (memory)
        return E_INVALIDARG;
    *stream = new BufferStream;
    return S_OK;
}
