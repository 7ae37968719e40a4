#include "app/preview_reader.h"

#include "app/preview_read.h"
#include "app/worker_copies.h"
#include "file_recovery/disk/disk_cache.h"
#include "platform/kit/hostwnd.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>

struct CPreviewReader::Job {
    std::atomic<int32_t> keep_going{1};
    PreviewSource source;
    std::optional<OwnedEntry> entry;
    OwnedFoundFile found;
    Done done;
    // Counted as work under way from the start until the result is taken or given up
    // (user-interface thread only).
    std::unique_ptr<SOUI::WorkUnderWay> work;
    // What the read gave: written by the reading thread before the result is posted.
    void *data = nullptr;
    int length = 0;

    ~Job() { std::free(data); }
    void Read();
};

void CPreviewReader::Job::Read()
{
    std::lock_guard<std::mutex> reading(FileSystemReadMutex());
    if (keep_going.load() == 0)
        return;
    // Given up, the read ends at once, even between two sectors of a line the read cache
    // reads again one by one: the export and the next preview wait for it.
    cache_stop_set({&keep_going, 0});
    if (entry) {
        const file_entry_t *e = entry->get();
        void *buffer = std::calloc(e->size != 0 ? e->size : 1, 1);
        // A damaged copy is the file as its export keeps it, zeros where it did not read.
        const int result = buffer != nullptr ? ReadEntryFrom(source, e, buffer, e->size) : DIR_COPY_FAILED;
        if ((result == DIR_COPY_OK || result == DIR_COPY_DAMAGED) && keep_going.load() != 0) {
            data = buffer;
            length = static_cast<int>(e->size);
        } else {
            std::free(buffer);
        }
    } else if (found) {
        uint64_t read = 0;
        data = ReadFoundFileFrom(source, found.get(), &read);
        length = static_cast<int>(read);
    }
}

CPreviewReader::CPreviewReader() : m_self(std::make_shared<CPreviewReader *>(this))
{
}

CPreviewReader::~CPreviewReader()
{
    m_self.reset();
    Abandon();
    for (auto &thread : m_threads)
        thread->Join();
}

void CPreviewReader::ReadListed(const file_entry_t *entry, Done done)
{
    auto job = std::make_shared<Job>();
    job->entry.emplace(entry);
    job->done = std::move(done);
    Start(std::move(job));
}

void CPreviewReader::ReadFound(const carved_file_t *file, Done done)
{
    auto job = std::make_shared<Job>();
    job->found = CopyFoundFile(file);
    job->done = std::move(done);
    Start(std::move(job));
}

void CPreviewReader::Start(std::shared_ptr<Job> job)
{
    Abandon();
    JoinEnded();
    job->source = CurrentPreviewSource(&job->keep_going);
    job->work = std::make_unique<SOUI::WorkUnderWay>();
    m_current = job;
    std::weak_ptr<CPreviewReader *> self = m_self;
    auto thread = std::make_unique<WorkerThread>();
    thread->Start([job, self] {
        job->Read();
        SOUI::PostUiCall([job, self] {
            std::shared_ptr<CPreviewReader *> reader = self.lock();
            if (!reader || (*reader)->m_current != job)
                return; // given up: what was read goes with the job
            (*reader)->m_current.reset();
            job->work.reset();
            void *data = job->data;
            job->data = nullptr;
            Done done = std::move(job->done);
            done(data, data != nullptr ? job->length : 0);
        });
    });
    m_threads.push_back(std::move(thread));
}

void CPreviewReader::Abandon()
{
    if (!m_current)
        return;
    m_current->keep_going.store(0);
    m_current->work.reset();
    m_current.reset();
}

bool CPreviewReader::AllEnded() const
{
    return std::all_of(m_threads.begin(), m_threads.end(),
                       [](const std::unique_ptr<WorkerThread> &t) { return t->Finished(); });
}

bool CPreviewReader::JoinEnded()
{
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        if ((*it)->Finished()) {
            (*it)->Join();
            it = m_threads.erase(it);
        } else {
            ++it;
        }
    }
    return m_threads.empty();
}
