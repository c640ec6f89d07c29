#include "authclient.h"
#include "authclient_p.h"

#include "crypto.h"

#include <QAtomicInteger>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>

#include <utility>

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerOnlyDir =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// The user name ends up in a file name: only plain account names may.
bool isSafeUsername(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[a-zA-Z0-9_]{3,32}$"));
    return re.match(name).hasMatch();
}

// Looks the named connection up without opening it.
QSqlDatabase cacheDatabase(const QString &connectionName)
{
    return QSqlDatabase::database(connectionName, false);
}

// Creates `path` (and its parents) and keeps a folder we made private.
void makePrivateFolder(const QString &path)
{
    if (QFileInfo::exists(path))
        return;
    QDir().mkpath(path);
    QFile::setPermissions(path, kOwnerOnlyDir);
}

} // namespace

QString AuthClient::directConversationKey(const QString &username)
{
    // "g12" as a friend's name would name the records of group 12. Such names
    // get a key that no account name can have (':' is not allowed in one);
    // every other name keeps the plain name, so existing databases still read.
    static const QRegularExpression groupLike(QStringLiteral("^g[0-9]+$"));
    if (groupLike.match(username).hasMatch())
        return QStringLiteral("u:") + username;
    return username;
}

QString AuthClient::groupConversationKey(int groupId) { return QStringLiteral("g%1").arg(groupId); }

void AuthClient::openMessageCache()
{
    if (myPrivateKey.size() != KavloCrypto::kKeySize || m_myUsername.isEmpty())
        return;
    if (!isSafeUsername(m_myUsername)) {
        qWarning() << "MessageCache: user name isn't usable as a file name, cache stays closed";
        return;
    }

    // Media files a worker staged when the program was stopped mid-reply
    // belong to nobody; an hour old, they are no reply's in flight.
    const QDir media(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                     + QStringLiteral("/media"));
    const QFileInfoList staged =
            media.entryInfoList({QStringLiteral(".incoming-*")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : staged)
        if (file.lastModified().secsTo(QDateTime::currentDateTime()) > 3600)
            QFile::remove(file.absoluteFilePath());

    ++cacheEpoch;
    cacheBatchDepth = 0;
    dropHeldCacheWrites();
    cacheKey = QCryptographicHash::hash(myPrivateKey, QCryptographicHash::Sha256);
    cacheConnectionName = QStringLiteral("kavlo-msgcache-%1").arg(m_myUsername);
    if (QSqlDatabase::contains(cacheConnectionName))
        QSqlDatabase::removeDatabase(cacheConnectionName);

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), cacheConnectionName);
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    makePrivateFolder(dataDir);
    const QString fileName = QStringLiteral("%1/msgcache_%2.db").arg(dataDir, m_myUsername);

    // The database holds only sealed records, but its size and timing still
    // say something: keep it (and the journal files SQLite derives from its
    // mode) readable by the owner alone.
    {
        QFile file(fileName);
        if (!file.exists() && file.open(QIODevice::WriteOnly))
            file.close();
        QFile::setPermissions(fileName, kOwnerOnly);
    }
    db.setDatabaseName(fileName);
    cacheFileName = fileName;

    if (!db.open()) {
        qWarning() << "MessageCache: couldn't open local cache database:" << db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(cacheConnectionName);
        cacheConnectionName.clear();
        cacheKey.clear();
        return;
    }

    QString journalMode;
    bool haveTable = true;
    {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && q.next())
            journalMode = q.value(0).toString();
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        if (!q.exec(QStringLiteral(
                    "CREATE TABLE IF NOT EXISTS messages (conversation TEXT NOT NULL, msg_id "
                    "INTEGER "
                    "NOT NULL, nonce BLOB NOT NULL, ciphertext BLOB NOT NULL, PRIMARY KEY "
                    "(conversation, msg_id))"))) {
            // Without its table (a full disk, say) the cache would fail every
            // later statement, one warning per message: it stays closed
            // instead, said once, and conversations load from the service.
            qWarning() << "MessageCache: couldn't create table:" << q.lastError().text()
                       << "-- the cache stays closed";
            haveTable = false;
        }
    }
    if (!haveTable) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(cacheConnectionName);
        cacheConnectionName.clear();
        cacheKey.clear();
        return;
    }
    if (!journalMode.isEmpty()
        && journalMode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        qWarning() << "MessageCache: journal_mode didn't switch to WAL, staying on" << journalMode;
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString side = fileName + QLatin1String(suffix);
        if (QFileInfo::exists(side))
            QFile::setPermissions(side, kOwnerOnly);
    }
}

void AuthClient::closeMessageCache()
{
    cacheKey.clear();
    cacheFileName.clear();
    // A batch still open goes with the connection.
    ++cacheEpoch;
    cacheBatchDepth = 0;
    dropHeldCacheWrites();
    if (cacheConnectionName.isEmpty())
        return;
    {
        QSqlDatabase db = cacheDatabase(cacheConnectionName);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(cacheConnectionName);
    cacheConnectionName.clear();
}

QVariantList AuthClient::readCachedMessages(const QString &conversation, int limit) const
{
    if (cacheConnectionName.isEmpty() || cacheKey.isEmpty())
        return {};
    waitForCacheWrites();
    QSqlDatabase db = cacheDatabase(cacheConnectionName);
    if (!db.isOpen())
        return {};

    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT msg_id, nonce, ciphertext FROM messages WHERE conversation = "
                             ":c ORDER BY msg_id DESC LIMIT :lim"));
    q.bindValue(QStringLiteral(":c"), conversation);
    q.bindValue(QStringLiteral(":lim"), limit);
    if (!q.exec())
        return {};
    return openCachedRows(q, cacheKey);
}

QVariantList AuthClient::openCachedRows(QSqlQuery &q, const QByteArray &key)
{
    QVariantList newestFirst;
    while (q.next()) {
        bool opened = false;
        const QByteArray plain =
                KavloCrypto::open(q.value(2).toByteArray(), q.value(1).toByteArray(), key, &opened);
        if (!opened)
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(plain);
        if (!doc.isObject())
            continue;
        newestFirst.append(doc.object().toVariantMap());
    }
    QVariantList result;
    result.reserve(newestFirst.size());
    for (auto it = newestFirst.crbegin(); it != newestFirst.crend(); ++it)
        result.append(*it);
    return result;
}

qint64 AuthClient::cachedPageBytes(const QString &conversation, int limit) const
{
    if (cacheConnectionName.isEmpty() || cacheKey.isEmpty())
        return 0;
    QSqlDatabase db = cacheDatabase(cacheConnectionName);
    if (!db.isOpen())
        return 0;
    QSqlQuery q(db);
    // length() of a blob column reads its size, not its bytes.
    q.prepare(QStringLiteral("SELECT length(ciphertext) FROM messages WHERE conversation = :c "
                             "ORDER BY msg_id DESC LIMIT :lim"));
    q.bindValue(QStringLiteral(":c"), conversation);
    q.bindValue(QStringLiteral(":lim"), limit);
    if (!q.exec())
        return 0;
    qint64 bytes = 0;
    while (q.next())
        bytes += q.value(0).toLongLong();
    return bytes;
}

QVariantList AuthClient::readCacheFile(const QString &fileName, const QByteArray &key,
                                       const QString &conversation, int limit)
{
    static QAtomicInteger<quint64> readers;
    const QString name = QStringLiteral("kavlo-msgcache-read-%1").arg(++readers);
    QVariantList result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(fileName);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT msg_id, nonce, ciphertext FROM messages WHERE "
                                     "conversation = :c ORDER BY msg_id DESC LIMIT :lim"));
            q.bindValue(QStringLiteral(":c"), conversation);
            q.bindValue(QStringLiteral(":lim"), limit);
            if (q.exec())
                result = openCachedRows(q, key);
        } else {
            qWarning() << "MessageCache: couldn't read the local cache database:"
                       << db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

void AuthClient::readCachedPage(const QString &conversation, std::function<void(QVariantList)> show)
{
    bool writing = false;
    {
        QMutexLocker lock(&cacheWrites->mutex);
        writing = cacheWrites->pending > 0;
    }
    // A record still on its way is a large one: the worker reads after it.
    if (!writing
        && cachedPageBytes(conversation, KavloWire::kConversationPageSize)
                   < kCachedPageOffThreadBytes) {
        show(readCachedMessages(conversation, KavloWire::kConversationPageSize));
        return;
    }
    // Written rows are committed (a reply's batch ends with its walk), so a
    // connection of the worker's own sees them.
    runInBackground(
            [fileName = cacheFileName, key = cacheKey, conversation] {
                return readCacheFile(fileName, key, conversation, KavloWire::kConversationPageSize);
            },
            [show = std::move(show)](QVariantList cached) { show(std::move(cached)); });
}

void AuthClient::writeCachedMessage(const QString &conversation, qint64 msgId,
                                    const QVariantMap &entry)
{
    if (cacheConnectionName.isEmpty() || cacheKey.isEmpty() || msgId < 1)
        return;
    const QByteArray json =
            QJsonDocument(QJsonObject::fromVariantMap(entry)).toJson(QJsonDocument::Compact);
    writeCachedRecord(conversation, msgId, KavloCrypto::seal(json, cacheKey));
}

void AuthClient::writeCachedRecord(const QString &conversation, qint64 msgId,
                                   const KavloCrypto::Sealed &sealed)
{
    if (cacheConnectionName.isEmpty() || cacheKey.isEmpty() || msgId < 1)
        return;
    QSqlDatabase db = cacheDatabase(cacheConnectionName);
    if (!db.isOpen())
        return;
    if (sealed.ciphertext.size() >= kCachedRecordOffThreadBytes) {
        // Tens of milliseconds of SQLite for a photo: the worker's. Reads
        // wait for it (readCachedMessages) or come after it on the worker
        // (readCachedPage); a clearing asked for meanwhile wins.
        quint64 clearsSeen = 0;
        const QString clearKey = cacheFileName + QLatin1Char('\n') + conversation;
        {
            QMutexLocker lock(&cacheWrites->mutex);
            ++cacheWrites->pending;
            clearsSeen = cacheWrites->clears.value(clearKey);
        }
        auto job = [writes = cacheWrites, fileName = cacheFileName, conversation, msgId, sealed,
                    clearsSeen] {
            writeRecordToFile(writes, fileName, conversation, msgId, sealed, clearsSeen);
        };
        if (cacheBatchDepth > 0)
            cacheWritesAtCommit.append(std::move(job));
        else
            workerPool.start(std::move(job));
        return;
    }

    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO messages (conversation, msg_id, nonce, "
                             "ciphertext) VALUES (:c, :id, :n, :ct)"));
    q.bindValue(QStringLiteral(":c"), conversation);
    q.bindValue(QStringLiteral(":id"), msgId);
    q.bindValue(QStringLiteral(":n"), sealed.nonce);
    q.bindValue(QStringLiteral(":ct"), sealed.ciphertext);
    if (!q.exec())
        qWarning() << "MessageCache: couldn't write message" << msgId << ":"
                   << q.lastError().text();
}

void AuthClient::writeRecordToFile(const std::shared_ptr<CacheWrites> &writes,
                                   const QString &fileName, const QString &conversation,
                                   qint64 msgId, const KavloCrypto::Sealed &sealed,
                                   quint64 clearsSeen)
{
    static QAtomicInteger<quint64> writers;
    const QString clearKey = fileName + QLatin1Char('\n') + conversation;
    const QString name = QStringLiteral("kavlo-msgcache-write-%1").arg(++writers);
    // A cache file that went (nothing removes one today) is not made again
    // for one record.
    if (QFileInfo::exists(fileName)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(fileName);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
            bool done = false;
            // The GUI thread's batch of a long reply holds the file's write
            // lock until it commits: wait for it, a few seconds at a time.
            for (int attempt = 0; attempt < 12 && !done; ++attempt) {
                if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
                    continue;
                // With the write lock held, a clearing asked for from now on
                // waits for this commit and then removes the record too.
                bool cleared = false;
                {
                    QMutexLocker lock(&writes->mutex);
                    cleared = writes->clears.value(clearKey) != clearsSeen;
                }
                done = true;
                if (cleared) {
                    q.exec(QStringLiteral("ROLLBACK"));
                    break;
                }
                QSqlQuery insert(db);
                insert.prepare(QStringLiteral("INSERT OR REPLACE INTO messages (conversation, "
                                              "msg_id, nonce, ciphertext) VALUES (:c, :id, :n, "
                                              ":ct)"));
                insert.bindValue(QStringLiteral(":c"), conversation);
                insert.bindValue(QStringLiteral(":id"), msgId);
                insert.bindValue(QStringLiteral(":n"), sealed.nonce);
                insert.bindValue(QStringLiteral(":ct"), sealed.ciphertext);
                if (insert.exec() && q.exec(QStringLiteral("COMMIT"))) {
                    break;
                }
                qWarning() << "MessageCache: couldn't write message" << msgId << ":"
                           << insert.lastError().text() << q.lastError().text();
                q.exec(QStringLiteral("ROLLBACK"));
            }
            if (!done)
                qWarning() << "MessageCache: couldn't write message" << msgId
                           << ": the cache stayed busy";
        } else {
            qWarning() << "MessageCache: couldn't open the local cache database:"
                       << db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    QMutexLocker lock(&writes->mutex);
    --writes->pending;
    writes->written.wakeAll();
}

void AuthClient::waitForCacheWrites() const
{
    if (cacheBatchDepth > 0)
        return;
    QMutexLocker lock(&cacheWrites->mutex);
    QDeadlineTimer deadline(30000);
    while (cacheWrites->pending > 0 && !deadline.hasExpired())
        cacheWrites->written.wait(&cacheWrites->mutex, deadline);
}

void AuthClient::dropHeldCacheWrites()
{
    if (cacheWritesAtCommit.isEmpty())
        return;
    QMutexLocker lock(&cacheWrites->mutex);
    cacheWrites->pending -= int(cacheWritesAtCommit.size());
    cacheWrites->written.wakeAll();
    cacheWritesAtCommit.clear();
}

void AuthClient::beginCacheBatch()
{
    if (cacheConnectionName.isEmpty() || cacheBatchDepth++ > 0)
        return;
    QSqlDatabase db = cacheDatabase(cacheConnectionName);
    if (db.isOpen())
        db.transaction();
}

void AuthClient::commitCacheBatch()
{
    if (cacheConnectionName.isEmpty() || cacheBatchDepth == 0 || --cacheBatchDepth > 0)
        return;
    QSqlDatabase db = cacheDatabase(cacheConnectionName);
    if (db.isOpen())
        db.commit();
    // The batch's large records go to the worker now, in their order.
    const QList<std::function<void()>> held = std::exchange(cacheWritesAtCommit, {});
    for (const std::function<void()> &job : held)
        workerPool.start(job);
}

AuthClient::CacheBatch::CacheBatch(AuthClient *client)
    : c(client)
    , epoch(client->cacheEpoch)
{
    c->beginCacheBatch();
}

AuthClient::CacheBatch::~CacheBatch()
{
    if (c->cacheEpoch == epoch)
        c->commitCacheBatch();
}

void AuthClient::clearCachedMessages(const QString &conversation)
{
    if (cacheConnectionName.isEmpty())
        return;
    QSqlDatabase db = cacheDatabase(cacheConnectionName);
    if (!db.isOpen())
        return;
    {
        QMutexLocker lock(&cacheWrites->mutex);
        ++cacheWrites->clears[cacheFileName + QLatin1Char('\n') + conversation];
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM messages WHERE conversation = :c"));
    q.bindValue(QStringLiteral(":c"), conversation);
    if (!q.exec())
        qWarning() << "MessageCache: couldn't clear" << conversation << ":" << q.lastError().text();
}

QString AuthClient::mediaFilePath(const QString &mimeType, const QString &baseName)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                           + QStringLiteral("/media");
    makePrivateFolder(folder);

    QString suffix;
    if (!mimeType.isEmpty()) {
        const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
        if (type.isValid())
            suffix = type.preferredSuffix();
    }
    if (suffix.isEmpty())
        suffix = QStringLiteral("bin");
    return QStringLiteral("%1/%2.%3").arg(folder, baseName, suffix);
}

QString AuthClient::writeTempMediaFile(const QByteArray &bytes, const QString &mimeType,
                                       const QString &baseName) const
{
    const QString path = mediaFilePath(mimeType, baseName);
    if (!QFileInfo::exists(path)) {
        // Written to a temporary file and renamed into place: an interrupted
        // write never leaves a short file that would be reused from then on.
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.setPermissions(kOwnerOnly);
            if (file.write(bytes) == bytes.size())
                file.commit();
            else
                file.cancelWriting();
        }
    }
    return QUrl::fromLocalFile(path).toString();
}

std::shared_ptr<AuthClient::StagedMediaFile> AuthClient::stageMediaFile(const QByteArray &bytes,
                                                                        const QString &finalPath)
{
    if (QFileInfo::exists(finalPath))
        return {};
    // A hidden name of its own in the same folder: the move into place is a
    // rename, and nothing looks for these names.
    QTemporaryFile file(QFileInfo(finalPath).absolutePath() + QStringLiteral("/.incoming-XXXXXX"));
    file.setAutoRemove(false);
    if (!file.open())
        return {};
    file.setPermissions(kOwnerOnly);
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!written) {
        QFile::remove(file.fileName());
        return {};
    }
    return std::make_shared<StagedMediaFile>(file.fileName(), finalPath);
}

AuthClient::StagedMediaFile::StagedMediaFile(QString stagedPath, QString finalPath)
    : staged(std::move(stagedPath))
    , target(std::move(finalPath))
{ }

AuthClient::StagedMediaFile::~StagedMediaFile()
{
    if (!staged.isEmpty())
        QFile::remove(staged);
}

void AuthClient::StagedMediaFile::commit()
{
    if (staged.isEmpty())
        return;
    // A file already in place (the same message taken by an earlier reply)
    // is kept, as a direct write would have kept it.
    if (QFileInfo::exists(target) || !QFile::rename(staged, target))
        QFile::remove(staged);
    staged.clear();
}
