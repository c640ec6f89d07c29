/*
 * Sends and receives one-to-one messages whose payload is sealed with a secret shared with the
 * friend, and holds helpers that group conversations use too. Outgoing sends wait in one queue: a
 * text is sealed at once, media is read and sealed on a worker, and the queue releases them in the
 * order they were made. Opening a conversation shows the cached page, then runs a first fetch,
 * then lets the poll timer ask for what came later. Fetched replies are parsed and opened by
 * prepareReply, usually on the worker, and applied on the client's own thread. polledChat holds
 * the position and its serial changes with each opening or closing, so code that emits a signal or
 * waits for a reply must compare serials before going on.
 */
#include "authclient.h"
#include "authclient_p.h"

#include "crypto.h"

#include <QCborMap>
#include <QCborValue>
#include <QJsonDocument>
#include <QFile>
#include <QJsonArray>
#include <QMimeDatabase>
#include <QTimer>
#include <QElapsedTimer>

using namespace KavloWire;

namespace {

// The limit is inclusive, since the checks use a greater-than test: a video of exactly 41,943,040
// bytes still goes out.
constexpr qint64 kMaxVideoBytes = 40LL * 1024 * 1024;

} // namespace

// --- helpers shared with group conversations --------------------------------

bool AuthClient::replySucceeded(bool ok, const QJsonObject &body)
{
    // Both the transport and the body must report success. A missing "ok", the number 1 or the
    // string "true" all count as failure.
    const QJsonValue v = body.value(QLatin1String("ok"));
    return ok && v.isBool() && v.toBool();
}

QString AuthClient::replyErrorText(const QJsonObject &body, const QString &fallback)
{
    // An empty error string from the service is returned as it is; only a missing or non-string
    // one gives the fallback.
    const QJsonValue v = body.value(QLatin1String("error"));
    return v.isString() ? v.toString() : fallback;
}

QString AuthClient::mediaTypeName(MediaKind kind)
{
    // These names go out as the message's "type" and are the ones buildEntry and entryContent
    // compare against, so the three places have to change together.
    switch (kind) {
    case MediaKind::Image:
        return QStringLiteral("image");
    case MediaKind::Voice:
        return QStringLiteral("voice");
    case MediaKind::Video:
        return QStringLiteral("video");
    }
    // For a value outside the enum the name is empty, which sendMembers takes as a plain text
    // message.
    return {};
}

QString AuthClient::sendFailureText() { return tr("Message didn't send."); }

QString AuthClient::sendFailureText(MediaKind kind)
{
    switch (kind) {
    case MediaKind::Image:
        return tr("Photo didn't send.");
    case MediaKind::Voice:
        return tr("Voice message didn't send.");
    case MediaKind::Video:
        return tr("Video didn't send.");
    }
    return sendFailureText();
}

QString AuthClient::readFailureText(MediaKind kind)
{
    switch (kind) {
    case MediaKind::Image:
        return tr("Couldn't read that file.");
    case MediaKind::Voice:
        return tr("Couldn't read that recording.");
    case MediaKind::Video:
        // Video leaves the switch so that the last return serves both it and any value outside the
        // enum.
        break;
    }
    return tr("Couldn't read that video.");
}

// A quick check on the calling thread, so that an unreadable or oversized file is reported before
// a send exists. readOutgoingMedia repeats it on the worker, because the file can change or vanish
// in between. The error is written only when the result is false.
bool AuthClient::checkOutgoingMedia(const QUrl &fileUrl, MediaKind kind, QString *error)
{
    // A URL without the file scheme is handed to QFile as its own text, so a plain path held in a
    // QUrl opens as well.
    const QString path = fileUrl.isLocalFile() ? fileUrl.toLocalFile() : fileUrl.toString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = readFailureText(kind);
        return false;
    }
    // A sequential device such as a pipe has no meaningful size, so its limit can only be enforced
    // while reading.
    if (kind == MediaKind::Video && !file.isSequential() && file.size() > kMaxVideoBytes) {
        *error = tr("That video is too large to send (max 40MB).");
        return false;
    }
    return true;
}

// Runs inside the worker's task, so it works from its arguments alone and reports failure through
// error instead of emitting a signal.
bool AuthClient::readOutgoingMedia(const QUrl &fileUrl, MediaKind kind, QByteArray *bytes,
                                   QString *mimeType, QString *error)
{
    const QString path = fileUrl.isLocalFile() ? fileUrl.toLocalFile() : fileUrl.toString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = readFailureText(kind);
        return false;
    }
    const QString tooLarge = tr("That video is too large to send (max 40MB).");
    // Refuse an oversized video before reading it into memory.
    if (kind == MediaKind::Video && file.size() > kMaxVideoBytes) {
        *error = tooLarge;
        return false;
    }
    // A device without a size (a pipe) is read no further than the limit.
    *bytes = kind == MediaKind::Video && file.isSequential() ? file.read(kMaxVideoBytes + 1)
                                                             : file.readAll();
    file.close();
    // The read of a pipe asks for one byte more than the limit: 41,943,041 bytes back means too
    // large, while exactly 41,943,040 is a whole video that fits. The test also catches a regular
    // file that grew after its size was checked.
    if (kind == MediaKind::Video && bytes->size() > kMaxVideoBytes) {
        bytes->clear();
        *error = tooLarge;
        return false;
    }

    switch (kind) {
    // Recordings are labelled without looking at their bytes.
    case MediaKind::Voice:
        *mimeType = QStringLiteral("audio/mp4");
        break;
    case MediaKind::Image:
    case MediaKind::Video: {
        const QString prefix =
                kind == MediaKind::Image ? QStringLiteral("image/") : QStringLiteral("video/");
        // The type comes from the content, not from the file name. A result of the wrong family is
        // replaced: bytes detected as application/octet-stream go out as image/jpeg for an image
        // and video/mp4 for a video.
        const QString sniffed = QMimeDatabase().mimeTypeForData(*bytes).name();
        if (sniffed.startsWith(prefix))
            *mimeType = sniffed;
        else
            *mimeType = kind == MediaKind::Image ? QStringLiteral("image/jpeg")
                                                 : QStringLiteral("video/mp4");
        break;
    }
    }
    return true;
}

// Builds the members that travel beside the ciphertext as readable JSON, so nothing that must stay
// private belongs here.
QJsonObject AuthClient::sendMembers(const QString &clientNonce, const QString &type,
                                    const QString &mimeType, bool withDuration, int durationMs)
{
    QJsonObject members;
    // A text message carries neither type nor mimeType; buildEntry reads a missing type as "text".
    if (!type.isEmpty()) {
        members.insert(QLatin1String("type"), type);
        members.insert(QLatin1String("mimeType"), mimeType);
    }
    // A separate flag decides this, not the value, so a voice message or video of duration 0 still
    // carries the member.
    if (withDuration)
        members.insert(QLatin1String("durationMs"), durationMs);
    // The nonce comes back with the message in a later poll, where isOwnEcho uses it to recognise
    // the send.
    members.insert(QLatin1String("clientNonce"), clientNonce);
    return members;
}

// Seals the payload and writes the whole request body as JSON text. The plaintext is consumed: the
// caller's array is empty afterwards. The result is never empty, which sealMediaInBackground
// relies on to tell success from failure.
QByteArray AuthClient::sealedSendBody(QByteArray &plaintext, const QByteArray &key,
                                      const QJsonObject &members)
{
    KavloCrypto::Sealed sealed = KavloCrypto::seal(plaintext, key);
    // Dropped before the Base64 text is built, so that for a large video the plaintext is not held
    // beside both the ciphertext and its encoding.
    plaintext = QByteArray();

    QJsonObject small = members;
    small.insert(QLatin1String("nonce"), QString::fromLatin1(sealed.nonce.toBase64()));
    QByteArray text = QJsonDocument(small).toJson(QJsonDocument::Compact);
    // The object holds at least "nonce" at this point, so continuing with a comma is valid JSON.
    text.chop(1); // the closing brace; "ciphertext" follows
    // Base64 needs no escaping inside a JSON string. Encoded piecewise
    // straight into the body, so the payload exists once as ciphertext and
    // once as text, never as a QString.
    constexpr qsizetype kPiece = 3 * 256 * 1024;
    // The piece size is a multiple of 3, so each full piece of 786,432 bytes encodes to 1,048,576
    // characters without padding. Only the last piece may end in "=", and the joined pieces equal
    // the encoding of the whole.
    const qsizetype length = sealed.ciphertext.size();
    // Base64 takes 4 characters for each started group of 3 bytes: 10 bytes give (10 + 2) / 3 * 4
    // = 16. The extra 20 covers the 17 characters of member name, quotes and brace, so the text
    // doesn't have to grow while it is appended to.
    text.reserve(text.size() + (length + 2) / 3 * 4 + 20);
    text += ",\"ciphertext\":\"";
    for (qsizetype at = 0; at < length; at += kPiece)
        text += KavloCrypto::toBase64(
                QByteArrayView(sealed.ciphertext).sliced(at, qMin(kPiece, length - at)));
    text += "\"}";
    return text;
}

QByteArray AuthClient::base64Member(const QJsonObject &object, QLatin1String key)
{
    // A JSON object shares its storage with the CBOR map made from it, and
    // the CBOR form of a text value is a short header followed by its UTF-8
    // bytes: taking those bytes avoids QJsonValue::toString's UTF-16 copy.
    const QCborValue value = QCborMap::fromJsonObject(object).value(key);
    // A missing or non-string member gives an empty array, not an error.
    if (!value.isString())
        return {};
    QByteArray cbor = value.toCbor();
    // The top three bits of the first byte are the CBOR major type, and 3 is a text string. Any
    // other form takes the slower way through a QString.
    if (cbor.isEmpty() || (quint8(cbor.at(0)) >> 5) != 3)
        return KavloCrypto::fromBase64(value.toString().toUtf8());
    // The low five bits give the length itself when below 24; 24, 25, 26 and 27 say that it
    // follows in 1, 2, 4 or 8 bytes. A text of 32 characters starts with 0x78 0x20: the low bits
    // are 24, so the header is 2 bytes long. Larger values have no fixed header to skip and take
    // the fallback.
    const quint8 info = quint8(cbor.at(0)) & 0x1f;
    int header = 1;
    if (info == 24)
        header = 2;
    else if (info == 25)
        header = 3;
    else if (info == 26)
        header = 5;
    else if (info == 27)
        header = 9;
    else if (info > 27)
        return KavloCrypto::fromBase64(value.toString().toUtf8());
    // The view points into the local cbor array, so it must be used up before this method returns.
    return KavloCrypto::fromBase64(QByteArrayView(cbor).sliced(header));
}

QVariantMap AuthClient::buildEntryUnderKey(const QJsonObject &message,
                                           const QList<QByteArray> &keys,
                                           const QString &mediaBaseName, bool *opened) const
{
    // The writer given here calls writeTempMediaFile at once, unlike the one in prepareReply,
    // which only stages the file.
    return buildEntry(
            message, keys, mediaBaseName, myUserId,
            [this](const QByteArray &bytes, const QString &mimeType, const QString &baseName) {
                return writeTempMediaFile(bytes, mimeType, baseName);
            },
            opened);
}

// Turns one message into the map the signals and the cache use. It depends only on its arguments,
// which lets prepareReply call it on the worker. A message that doesn't open still gives a full
// entry: media keeps an empty URL and text gets a placeholder, so callers must look at opened to
// tell the difference.
QVariantMap AuthClient::buildEntry(const QJsonObject &message, const QList<QByteArray> &keys,
                                   const QString &mediaBaseName, qint64 myUserId,
                                   const MediaWriter &writeMedia, bool *opened)
{
    const QJsonValue typeValue = message.value(QLatin1String("type"));
    const QString type = typeValue.isString() ? typeValue.toString() : QStringLiteral("text");
    const qint64 id = readId(message.value(kId));

    QVariantMap entry;
    entry.insert(QStringLiteral("id"), id);
    entry.insert(QStringLiteral("mine"), readId(message.value(kSenderId)) == myUserId);
    entry.insert(QStringLiteral("type"), type);
    entry.insert(QStringLiteral("createdAt"),
                 message.value(QLatin1String("createdAt")).toVariant());
    // The content fields are present from the start, so a reader finds each key whatever the type,
    // and a field stays empty if nothing fills it.
    entry.insert(QStringLiteral("text"), QString());
    entry.insert(QStringLiteral("imageUrl"), QString());
    entry.insert(QStringLiteral("voiceUrl"), QString());
    entry.insert(QStringLiteral("videoUrl"), QString());
    // JSON null becomes 0, and so does a number with a fraction, which is toInt's default. A
    // missing member gives an invalid QVariant, which readers using toInt see as 0.
    const QJsonValue duration = message.value(QLatin1String("durationMs"));
    if (duration.isNull())
        entry.insert(QStringLiteral("durationMs"), 0);
    else if (duration.isDouble())
        entry.insert(QStringLiteral("durationMs"), duration.toInt());
    else
        entry.insert(QStringLiteral("durationMs"), duration.toVariant());

    bool didOpen = false;
    QByteArray plain;
    QByteArray nonce;
    QByteArray ciphertext;
    // Keys are tried in the order given and the first that opens the message wins. With no usable
    // key the loop leaves didOpen false.
    for (const QByteArray &key : keys) {
        if (key.isEmpty())
            continue;
        // Decoding waits for the first non-empty key and is reused for the ones after it, so a
        // message without a key costs no Base64 work, however large it is.
        if (ciphertext.isNull()) {
            nonce = base64Member(message, QLatin1String("nonce"));
            ciphertext = base64Member(message, QLatin1String("ciphertext"));
        }
        plain = KavloCrypto::open(ciphertext, nonce, key, &didOpen);
        if (didOpen)
            break;
    }
    const QString mimeType = message.value(QLatin1String("mimeType")).toString();

    if (type == QLatin1String("image")) {
        // Images are embedded in the entry as a data URL and need no file, while voice and video
        // go through writeMedia.
        if (didOpen)
            entry.insert(QStringLiteral("imageUrl"),
                         QStringLiteral("data:%1;base64,").arg(mimeType)
                                 + QLatin1String(KavloCrypto::toBase64(plain)));
    } else if (type == QLatin1String("voice")) {
        if (didOpen)
            entry.insert(QStringLiteral("voiceUrl"), writeMedia(plain, mimeType, mediaBaseName));
    } else if (type == QLatin1String("video")) {
        if (didOpen)
            entry.insert(QStringLiteral("videoUrl"), writeMedia(plain, mimeType, mediaBaseName));
    } else {
        // A type not known here is shown as text too, so the branch covers more than "text".
        entry.insert(QStringLiteral("text"),
                     didOpen ? QString::fromUtf8(plain) : tr("[couldn't decrypt]"));
    }
    // Callers that don't need the result may pass null.
    if (opened)
        *opened = didOpen;
    return entry;
}

QVariantMap AuthClient::buildMessageEntry(const QJsonObject &message, const QByteArray &secret,
                                          bool *opened) const
{
    const QString baseName = QString::number(readId(message.value(kId)));
    return buildEntryUnderKey(message, {secret}, baseName, opened);
}

// Copies what prepareReply needs out of the client on the calling thread, so that the worker never
// reads the client's own members.
AuthClient::OpeningContext AuthClient::directOpeningContext(const QString &username) const
{
    OpeningContext context;
    context.myUserId = myUserId;
    context.cacheKey = cacheKey;
    context.secret = sharedSecretWith(username);
    return context;
}

// Opens each message of a reply without touching the client or emitting signals, so it can run on
// either thread. The results take effect only when an apply method walks reply.messages: it
// commits media files, writes the cache and moves the position.
AuthClient::PreparedReply AuthClient::prepareReply(bool ok, int httpStatus, QJsonObject body,
                                                   const OpeningContext &context, bool ownBody)
{
    PreparedReply reply;
    reply.ok = ok;
    reply.httpStatus = httpStatus;
    // Taken out before the body is changed. A body that isn't a proper reply gives an empty array
    // here, and its failure is judged later by replySucceeded.
    const QJsonArray messages = body.value(QLatin1String("messages")).toArray();
    // A body of our own (freshly parsed) loses its messages here without a
    // copy; one shared with the caller is kept whole rather than copied.
    if (ownBody)
        body.remove(QLatin1String("messages"));
    reply.body = std::move(body);
    reply.messages.reserve(messages.size());
    for (const QJsonValue &value : messages) {
        const QJsonObject message = value.toObject();
        const qint64 id = readId(message.value(kId));
        PreparedMessage prepared;
        // Set only when an opened voice message or video reaches the writer, so appliers must test
        // it for null.
        std::shared_ptr<StagedMediaFile> staged;
        const MediaWriter writeMedia = [&staged, &context](const QByteArray &bytes,
                                                           const QString &mimeType,
                                                           const QString &baseName) {
            // The entry names the final path at once, though the file is only staged. The appliers
            // call commit() before they show or cache the entry, and a message they don't take is
            // never committed by them.
            const QString path = mediaFilePath(mimeType, baseName);
            staged = stageMediaFile(bytes, path);
            return QUrl::fromLocalFile(path).toString();
        };
        if (context.group) {
            const QList<QByteArray> keys =
                    groupKeysToTry(context.groupKeys, messageKeyVersion(message));
            // The "g" keeps the file names apart: group message 7 uses the base name g7 and direct
            // message 7 uses 7.
            prepared.entry = buildEntry(message, keys, QStringLiteral("g%1").arg(id),
                                        context.myUserId, writeMedia, &prepared.opened);
            const qint64 senderId = readId(message.value(kSenderId));
            QString name;
            QString avatar;
            resolvePersonInGroup(context.groupRecord, senderId, &name, &avatar);
            // The sender's details have to be added before the record is sealed below, or a cached
            // group entry would come back without them.
            prepared.entry.insert(QStringLiteral("senderId"), senderId);
            prepared.entry.insert(QStringLiteral("senderDisplayName"), name);
            prepared.entry.insert(QStringLiteral("senderAvatarUrl"), avatar);
        } else {
            prepared.entry = buildEntry(message, {context.secret}, QString::number(id),
                                        context.myUserId, writeMedia, &prepared.opened);
        }
        prepared.media = std::move(staged);
        // Only an opened message with a valid id is sealed for the cache. In the other cases
        // cacheRecord stays empty, which writePreparedToCache takes as the sign to use the entry
        // instead.
        if (prepared.opened && id >= 1 && !context.cacheKey.isEmpty()) {
            const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(prepared.entry))
                                            .toJson(QJsonDocument::Compact);
            prepared.cacheRecord = KavloCrypto::seal(json, context.cacheKey);
        }
        // The handlers read the message's small members only: the payload
        // (tens of megabytes for a video) goes here, on this thread.
        for (auto it = message.constBegin(); it != message.constEnd(); ++it)
            if (it.key() != QLatin1String("ciphertext") && it.key() != QLatin1String("nonce"))
                prepared.message.insert(it.key(), it.value());
        reply.messages.append(std::move(prepared));
    }
    return reply;
}

void AuthClient::fetchConversation(const QString &path, std::function<OpeningContext()> makeContext,
                                   std::function<void(PreparedReply &)> apply)
{
    // The reply is asked for as raw text so that the parsing, too, can be left to the worker.
    apiCallForText("GET", path, {}, true,
                   [this, makeContext = std::move(makeContext),
                    apply = std::move(apply)](bool ok, int httpStatus, QByteArray text) {
                       ++conversationRepliesPrepared;
                       // The usual idle poll brings no message: a small reply is
                       // parsed here, and one without messages is applied on a
                       // later turn of this thread without the worker's round
                       // trip. Only while no earlier reply is on the worker, so
                       // replies are still applied in the order they came.
                       if (conversationRepliesOnWorker == 0 && text.size() <= kSmallReplyBytes) {
                           // Text that isn't valid JSON gives an empty object, takes this short
                           // way as a reply without messages, and then fails in replySucceeded. If
                           // messages are found, this parse is thrown away and the worker parses
                           // the untouched text again.
                           QJsonObject body = QJsonDocument::fromJson(text).object();
                           if (body.value(QLatin1String("messages")).toArray().isEmpty()) {
                               auto reply = std::make_shared<PreparedReply>(prepareReply(
                                       ok, httpStatus, std::move(body), makeContext(), true));
                               QMetaObject::invokeMethod(
                                       this,
                                       [this, generation = sessionGeneration, reply, apply] {
                                           // The session can end between queuing and running, and
                                           // the reply must not be applied to the next one.
                                           if (isCurrentSession(generation))
                                               apply(*reply);
                                       },
                                       Qt::QueuedConnection);
                               return;
                           }
                       }
                       // Parsing, base64, opening, sealing the cache records and
                       // writing media files all happen on the worker.
                       if (workerRepliesGeneration != sessionGeneration) {
                           // Replies of an earlier session are dropped when they come back.
                           workerRepliesGeneration = sessionGeneration;
                           // Dropped replies never reach the decrement below. Without this reset
                           // their count would stay above zero and keep the short way closed for
                           // the new session.
                           conversationRepliesOnWorker = 0;
                       }
                       ++conversationRepliesOnWorker;
                       // makeContext runs here, while the capture is built: on this thread and
                       // when the reply arrives. A key that came after the request was sent is
                       // therefore already used.
                       runInBackground(
                               [ok, httpStatus, text = std::move(text),
                                context = makeContext()]() mutable {
                                   QJsonObject body = QJsonDocument::fromJson(text).object();
                                   // Frees the raw text before the messages are opened, which
                                   // would otherwise sit in memory beside the parsed body.
                                   text = QByteArray();
                                   return std::make_shared<PreparedReply>(prepareReply(
                                           ok, httpStatus, std::move(body), context, true));
                               },
                               [this, apply](std::shared_ptr<PreparedReply> reply) {
                                   // Lowered before apply, so that the count is right for whatever
                                   // apply sets off.
                                   --conversationRepliesOnWorker;
                                   apply(*reply);
                               });
                   });
}

void AuthClient::writePreparedToCache(const QString &conversation, qint64 msgId,
                                      const PreparedMessage &prepared)
{
    // An empty ciphertext means prepareReply made no record, so the entry itself is handed over.
    if (!prepared.cacheRecord.ciphertext.isEmpty())
        writeCachedRecord(conversation, msgId, prepared.cacheRecord);
    else
        writeCachedMessage(conversation, msgId, prepared.entry);
}

// Picks the field that buildEntry filled for the type. Media that didn't open gives an empty
// string.
QString AuthClient::entryContent(const QVariantMap &entry)
{
    const QString type = entry.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("image"))
        return entry.value(QStringLiteral("imageUrl")).toString();
    if (type == QLatin1String("voice"))
        return entry.value(QStringLiteral("voiceUrl")).toString();
    if (type == QLatin1String("video"))
        return entry.value(QStringLiteral("videoUrl")).toString();
    return entry.value(QStringLiteral("text")).toString();
}

// Each nonce matches once: it is removed here, so a second message with the same nonce is treated
// as an ordinary one.
bool AuthClient::consumeOwnEcho(const QJsonObject &message, bool mine, QSet<QString> &pending)
{
    if (!isOwnEcho(message, mine, pending))
        return false;
    pending.remove(message.value(QLatin1String("clientNonce")).toString());
    return true;
}

// Tests without consuming, because walkPollReply must know about an echo before it decides whether
// to take the message at all. A message of the same account whose nonce isn't pending here is no
// echo and is shown like any other.
bool AuthClient::isOwnEcho(const QJsonObject &message, bool mine, const QSet<QString> &pending)
{
    if (!mine)
        return false;
    const QString nonce = message.value(QLatin1String("clientNonce")).toString();
    return !nonce.isEmpty() && pending.contains(nonce);
}

bool AuthClient::holdIsWaiting(const HeldMessage &hold) const
{
    // An id of 0 means no hold. With awaitedSync 8 the hold waits while syncSerialApplied is 7 and
    // ends at 8, or earlier when the time limit runs out, so a sync that never arrives can't block
    // the conversation.
    return hold.messageId != 0 && syncSerialApplied < hold.awaitedSync
           && !hold.since.hasExpired(heldMessageLimitMs);
}

// Returns true when the caller must stop before this message. For message 42 the first call starts
// a hold and asks for a sync, and calls during the wait return true as well. Once the wait is over
// the next call clears the hold and returns false, so 42 is taken although it doesn't open.
bool AuthClient::holdAtUnopened(HeldMessage &hold, qint64 messageId)
{
    if (hold.messageId == messageId && !holdIsWaiting(hold)) {
        hold = HeldMessage();
        return false;
    }
    // A different id replaces the current hold and gets a full waiting time and a sync of its own.
    if (hold.messageId != messageId) {
        hold.messageId = messageId;
        hold.since.start();
        hold.awaitedSync = requestFreshSync();
    }
    return true;
}

// Moves messages from the first fetch into polled.fetched, in order, until one has to wait for a
// key. False means the opening isn't finished; what was taken so far stays in polled for the next
// attempt.
bool AuthClient::takeFirstFetch(PolledConversation &polled, const QString &conversation,
                                QList<PreparedMessage> &messages)
{
    bool held = false;
    beginCacheBatch();
    for (PreparedMessage &prepared : messages) {
        const qint64 id = readId(prepared.message.value(kId));
        // holdAtUnopened comes last because it has effects: it may start a hold and request a
        // sync. firstFetchWaited allows one wait per opening, after which messages that don't open
        // are taken as they are.
        if (!prepared.opened && !polled.firstFetchWaited && holdAtUnopened(polled.hold, id)) {
            held = true;
            break;
        }
        if (prepared.media)
            prepared.media->commit();
        polled.lastMessageId = qMax(polled.lastMessageId, id);
        // Only opened messages are cached, so a "couldn't decrypt" placeholder is never stored
        // from here.
        if (prepared.opened)
            writePreparedToCache(conversation, id, prepared);
        if (id == polled.hold.messageId)
            polled.hold = HeldMessage();
        polled.fetched.append(prepared.entry);
    }
    // The loop leaves with break, not return, so that this call always closes the batch begun
    // above.
    commitCacheBatch();
    if (held) {
        // Held tells the poll ticks to repeat the fetch once the wait ends; waited stays set so
        // that the repeat can't be held again.
        polled.firstFetchHeld = true;
        polled.firstFetchWaited = true;
    }
    return !held;
}

QVariantMap AuthClient::buildReactionEntry(const QJsonObject &reaction) const
{
    const qint64 userId = readId(reaction.value(QLatin1String("userId")));
    const QJsonValue emoji = reaction.value(QLatin1String("emoji"));
    QVariantMap entry;
    entry.insert(QStringLiteral("userId"), userId);
    // A reaction whose emoji is null or missing is kept, with an empty string.
    entry.insert(QStringLiteral("emoji"), emoji.isString() ? emoji.toString() : QString());
    entry.insert(QStringLiteral("createdAt"),
                 reaction.value(QLatin1String("createdAt")).toString());
    entry.insert(QStringLiteral("mine"), userId == myUserId);
    return entry;
}

QVariantList AuthClient::parseReactionsSnapshot(const QJsonValue &value) const
{
    QVariantList snapshot;
    // Anything but an array gives an empty list.
    if (!value.isArray())
        return snapshot;
    const QJsonArray elements = value.toArray();
    for (const QJsonValue &element : elements) {
        const QJsonObject object = element.toObject();
        QVariantList reactions;
        const QJsonArray list = object.value(QLatin1String("reactions")).toArray();
        for (const QJsonValue &reaction : list)
            reactions.append(buildReactionEntry(reaction.toObject()));
        QVariantMap entry;
        entry.insert(QStringLiteral("messageId"), readId(object.value(QLatin1String("messageId"))));
        entry.insert(QStringLiteral("reactions"), reactions);
        snapshot.append(entry);
    }
    return snapshot;
}

// --- sending ------------------------------------------------------------------

void AuthClient::queueSend(const std::shared_ptr<OutgoingSend> &send)
{
    // The flush follows at once, so a send that is ready leaves immediately unless an unfinished
    // one is ahead of it.
    outgoingSends.append(send);
    flushSends();
}

void AuthClient::flushSends()
{
    // In the order of the sends: a text sent while a video is still being
    // sealed goes out after the video.
    while (!outgoingSends.isEmpty() && outgoingSends.constFirst()->ready) {
        // Taken off the queue before any callback runs, so a callback that queues another send
        // finds the list in order.
        const std::shared_ptr<OutgoingSend> send = outgoingSends.takeFirst();
        // A failed send is reported and skipped, and those behind it still go out.
        if (send->failed) {
            if (send->onFailure)
                send->onFailure(send->error);
            continue;
        }
        apiCallWithJsonText("POST", send->script, send->body, true, send->onReply);
        // The sealed body of a 40 MiB video is some 56 million characters, and others may still
        // hold the shared send object, so its copy is let go here.
        send->body = QByteArray();
    }
}

AuthClient::ApiCallback AuthClient::directSendReply(const QString &toUsername,
                                                    const QString &clientNonce,
                                                    const QString &failureText)
{
    // The names are captured by value because the reply comes long after the caller has returned.
    return [this, toUsername, clientNonce, failureText](bool ok, int, const QJsonObject &reply) {
        if (replySucceeded(ok, reply)) {
            // Pairs the service's id with the nonce the sender was given, which is how the message
            // already on screen gets its real id.
            const qint64 id = readId(reply.value(kId));
            emit ownMessageIdAssigned(toUsername, QString::number(id), clientNonce);
        } else {
            emit chatError(replyErrorText(reply, failureText));
            emit messageSendFailed(toUsername, clientNonce);
        }
    };
}

// Seals on the calling thread, which suits a short text. Media goes through sendDirectMedia, which
// leaves that work to the worker. Both return the nonce that later signals use to name the
// message.
QString AuthClient::postDirectMessage(const QString &toUsername, qint64 toUserId,
                                      QByteArray &plaintext, const QByteArray &secret,
                                      const QString &type, const QString &mimeType,
                                      bool withDuration, int durationMs, const QString &failureText)
{
    const QString clientNonce = generateNonce();
    QJsonObject members = sendMembers(clientNonce, type, mimeType, withDuration, durationMs);
    members.insert(QLatin1String("toUserId"), toUserId);
    auto send = std::make_shared<OutgoingSend>();
    send->script = QStringLiteral("messages_send.php");
    send->body = sealedSendBody(plaintext, secret, members);
    send->ready = true;
    send->onReply = directSendReply(toUsername, clientNonce, failureText);
    // Must be pending before the request leaves: a poll can bring the message back before the post
    // is answered, and it would then be announced as a new one.
    pendingClientNonces.insert(clientNonce);
    playSound(Sound::Sent);
    queueSend(send);
    return clientNonce;
}

std::shared_ptr<AuthClient::OutgoingSend>
AuthClient::sealMediaInBackground(const QUrl &fileUrl, MediaKind kind, const QByteArray &key,
                                  const QString &clientNonce, int durationMs,
                                  const QJsonObject &addressee)
{
    // The object is returned unfinished. The caller sets its script and callbacks and puts it in
    // the queue, where it holds its place until ready is set.
    auto send = std::make_shared<OutgoingSend>();
    struct Sealed
    {
        QByteArray body;
        QString error;
    };
    // The task captures copies and not the client, so it reads none of the client's state while it
    // runs.
    runInBackground(
            [fileUrl, kind, key, clientNonce, durationMs, addressee] {
                Sealed result;
                QByteArray bytes;
                QString mimeType;
                if (!readOutgoingMedia(fileUrl, kind, &bytes, &mimeType, &result.error))
                    return result;
                QJsonObject members = sendMembers(clientNonce, mediaTypeName(kind), mimeType,
                                                  kind != MediaKind::Image, durationMs);
                // The addressee's members are added last and would replace one of the same name.
                // For a direct message this is toUserId.
                for (auto it = addressee.constBegin(); it != addressee.constEnd(); ++it)
                    members.insert(it.key(), it.value());
                result.body = sealedSendBody(bytes, key, members);
                return result;
            },
            [this, send](Sealed result) {
                // Set on failure as well, because a send that never became ready would block
                // everything queued behind it.
                send->ready = true;
                // An empty body can only mean that reading failed, in which case result.error
                // holds the text to show.
                if (result.body.isEmpty()) {
                    send->failed = true;
                    send->error = result.error;
                } else {
                    send->body = std::move(result.body);
                }
                // Finishing this send may also release later ones that were ready and waiting
                // behind it.
                flushSends();
            });
    return send;
}

QByteArray AuthClient::directSendSecret(const QString &toUsername, qint64 *toUserId)
{
    *toUserId = idForUsername(toUsername);
    // Checked first, since without a key of our own the advice about the friend's key would
    // mislead. An empty result means the error has already been shown, so callers just give up.
    if (!hasUsableOwnKey()) {
        emit chatError(tr("Your encryption keys aren't ready -- try logging out and back in."));
        return {};
    }
    const QByteArray secret = sharedSecretWith(toUsername);
    if (*toUserId == 0 || secret.isEmpty()) {
        emit chatError(tr("Don't have %1's key yet -- they may need to log in at least once first.")
                               .arg(toUsername));
        return {};
    }
    return secret;
}

QString AuthClient::sendChatMessage(const QString &toUsername, const QString &plaintext)
{
    qint64 toUserId = 0;
    const QByteArray secret = directSendSecret(toUsername, &toUserId);
    if (secret.isEmpty())
        return {};
    // A local copy is needed because sealing empties the array it is given.
    QByteArray bytes = plaintext.toUtf8();
    return postDirectMessage(toUsername, toUserId, bytes, secret, {}, {}, false, 0,
                             sendFailureText());
}

// Returns an empty string if nothing was queued. A nonce means only that the send was accepted:
// reading the file can still fail later, and messageSendFailed then names that nonce.
QString AuthClient::sendDirectMedia(const QString &toUsername, const QUrl &fileUrl, MediaKind kind,
                                    int durationMs)
{
    qint64 toUserId = 0;
    const QByteArray secret = directSendSecret(toUsername, &toUserId);
    if (secret.isEmpty())
        return {};
    QString error;
    if (!checkOutgoingMedia(fileUrl, kind, &error)) {
        emit chatError(error);
        return {};
    }
    // Reading, sealing and encoding (a 40 MiB video) happen on the worker;
    // the request goes out, in turn, once its body is ready.
    const QString clientNonce = generateNonce();
    pendingClientNonces.insert(clientNonce);
    playSound(Sound::Sent);
    // Handed over as a JSON object so that the sealing code needn't know what kind of conversation
    // it serves.
    const QJsonObject addressee{{QLatin1String("toUserId"), toUserId}};
    const std::shared_ptr<OutgoingSend> send =
            sealMediaInBackground(fileUrl, kind, secret, clientNonce, durationMs, addressee);
    send->script = QStringLiteral("messages_send.php");
    send->onReply = directSendReply(toUsername, clientNonce, sendFailureText(kind));
    // Runs only when the body could not be made. Nothing was posted, so no echo can come back and
    // the nonce is dropped.
    send->onFailure = [this, toUsername, clientNonce](const QString &text) {
        pendingClientNonces.remove(clientNonce);
        emit chatError(text);
        emit messageSendFailed(toUsername, clientNonce);
    };
    // Queued while still being sealed: this reserves its place, so a text typed afterwards doesn't
    // overtake it.
    queueSend(send);
    return clientNonce;
}

QString AuthClient::sendImageMessage(const QString &toUsername, const QUrl &fileUrl)
{
    return sendDirectMedia(toUsername, fileUrl, MediaKind::Image, 0);
}

QString AuthClient::sendVoiceMessage(const QString &toUsername, const QUrl &fileUrl, int durationMs)
{
    return sendDirectMedia(toUsername, fileUrl, MediaKind::Voice, durationMs);
}

QString AuthClient::sendVideoMessage(const QString &toUsername, const QUrl &fileUrl, int durationMs)
{
    return sendDirectMedia(toUsername, fileUrl, MediaKind::Video, durationMs);
}

bool AuthClient::saveImageToFile(const QImage &image, const QString &path) const
{
    // The data is JPEG whatever extension the path has.
    return image.save(path, "JPG");
}

void AuthClient::reactToMessage(const QString &messageId, const QString &emoji)
{
    QJsonObject body;
    // Text that isn't a number becomes 0.
    body.insert(QLatin1String("messageId"), messageId.toLongLong());
    body.insert(QLatin1String("emoji"), emoji);
    apiCall("POST", QStringLiteral("messages_react.php"), body, true,
            [this](bool ok, int, const QJsonObject &reply) {
                // Nothing to do on success: the change is shown when a later reply brings a
                // reactions snapshot.
                if (replySucceeded(ok, reply))
                    return;
                emit chatError(replyErrorText(reply, tr("Couldn't react to that message.")));
            });
}

// --- loading and polling -------------------------------------------------------

void AuthClient::loadMessages(const QString &withUsername)
{
    // A new opening: whatever an earlier opening still has outstanding no
    // longer touches the poll state.
    ++polledChat.serial;
    // The old conversation's state is cleared before the friend check, so that the early return
    // below leaves nothing of it behind.
    polledChatUsername = withUsername;
    polledChat.reactionsVersion = 0;
    polledChat.lastMessageId = 0;
    polledChat.firstFetchPending = false;
    polledChat.firstFetchHeld = false;
    polledChatNeedsOpening = false;
    polledChat.hold = HeldMessage();

    if (idForUsername(withUsername) == 0) {
        emit chatError(tr("You're not friends with %1 yet.").arg(withUsername));
        // Opened in full by the first tick that finds the name among the
        // friends; until then the ticks do nothing.
        polledChatNeedsOpening = true;
        if (!messagePollTimer.isActive())
            messagePollTimer.start();
        return;
    }
    openPolledConversation();
}

void AuthClient::openPolledConversation()
{
    polledChatNeedsOpening = false;
    // Name and serial are copied because the cached page arrives through a callback, by which time
    // another conversation may be open.
    const QString name = polledChatUsername;
    const quint64 serial = polledChat.serial;
    polledChat.lastMessageId = 0;
    polledChat.shown.clear();
    polledChat.fetched.clear();
    polledChat.firstFetchHeld = false;
    polledChat.firstFetchWaited = false;
    // The polls wait for the opening, as for its first fetch.
    polledChat.firstFetchPending = true;
    readCachedPage(directConversationKey(name), [this, serial, name](QVariantList cached) {
        if (serial != polledChat.serial)
            return; // another opening came since
        // The highest cached id becomes the position, whatever the order of the page: ids 5, 9 and
        // 7 make the first fetch ask for what follows 9.
        qint64 lastId = 0;
        for (const QVariant &entry : std::as_const(cached))
            lastId = qMax(lastId, entry.toMap().value(QStringLiteral("id")).toLongLong());
        polledChat.lastMessageId = lastId;
        polledChat.shown = cached;
        if (!cached.isEmpty()) {
            // Receivers may mark messages as read while the signal is emitted; the batch turns
            // those calls into a single post for each friend.
            const ReadMarkBatch readMarks(this);
            emit messagesLoaded(name, cached);
            if (serial != polledChat.serial)
                return; // a receiver switched conversations meanwhile
        }
        sendFirstFetch();
    });
}

// Called for a new opening, and again by pollMessages after a hold. With nothing shown or taken it
// asks for a page; otherwise it continues from the position. If 10 was taken and 11 held, the
// repeat asks with sinceId=10 and gets 11 again.
void AuthClient::sendFirstFetch()
{
    const QString name = polledChatUsername;
    const qint64 userId = idForUsername(name);
    const quint64 serial = polledChat.serial;
    const QString path =
            polledChat.shown.isEmpty() && polledChat.fetched.isEmpty()
                    ? QStringLiteral("messages_get.php?userId=%1&limit=%2&reactionsVersion=0")
                              .arg(userId)
                              .arg(kConversationPageSize)
                    : QStringLiteral("messages_get.php?userId=%1&sinceId=%2&reactionsVersion=0")
                              .arg(userId)
                              .arg(polledChat.lastMessageId);
    polledChat.firstFetchPending = true;
    fetchConversation(
            path, [this, name] { return directOpeningContext(name); },
            [this, serial, name](PreparedReply &reply) {
                applyFirstFetchReply(name, serial, reply);
            });
}

void AuthClient::applyFirstFetchReply(const QString &name, quint64 serial, bool ok,
                                      const QJsonObject &body)
{
    // Prepares an already parsed body on the calling thread. It passes false for ownBody because
    // the caller still shares that body.
    PreparedReply reply = prepareReply(ok, 0, body, directOpeningContext(name), false);
    applyFirstFetchReply(name, serial, reply);
}

void AuthClient::applyFirstFetchReply(const QString &name, quint64 serial, PreparedReply &reply)
{
    const QJsonObject &body = reply.body;
    if (serial != polledChat.serial)
        return; // another opening came since: this reply changes nothing
    const ReadMarkBatch readMarks(this);
    const QString conversation = directConversationKey(name);
    // Cleared only after the serial check, or a late reply of an earlier opening would let polls
    // start before the new one has its messages.
    polledChat.firstFetchPending = false;
    const QVariantList cached = polledChat.shown;
    if (!replySucceeded(reply.ok, body)) {
        // A fetch asked again after a hold shows what the opening took so far.
        if (!polledChat.fetched.isEmpty())
            emit messagesLoaded(name, cached + polledChat.fetched);
        else if (cached.isEmpty())
            emit chatError(tr("Couldn't load messages."));
        // Even after a failure the ticks start, and ordinary polls go on from the position
        // reached.
        if (serial == polledChat.serial)
            messagePollTimer.start();
        return;
    }

    // The friend's new key may still be on its way: the opening waits for a
    // sync and asks again from the message that did not open.
    if (!takeFirstFetch(polledChat, conversation, reply.messages)) {
        messagePollTimer.start(); // its ticks ask again once the hold ends
        return;
    }
    // Copied before the lists are cleared, as the signal below needs both parts.
    const QVariantList fresh = polledChat.fetched;
    polledChat.shown.clear();
    polledChat.fetched.clear();
    // Recorded only when the whole reply was taken; a held opening asks for the reactions from
    // version 0 again.
    polledChat.reactionsVersion = readId(body.value(kReactionsVersion));
    // Started before the signals, so that a receiver that closes the conversation has the last
    // word and the timer stays stopped.
    messagePollTimer.start();

    // With a cached page on screen and nothing new there is nothing to redraw. An empty
    // conversation without a cache still emits its empty list, which tells the receiver that
    // loading is done.
    if (!(fresh.isEmpty() && !cached.isEmpty())) {
        emit messagesLoaded(name, cached + fresh);
        if (serial != polledChat.serial)
            return;
    }
    emit messageStatusesUpdated(name, readId(body.value(QLatin1String("otherDeliveredUpTo"))),
                                readId(body.value(QLatin1String("otherReadUpTo"))));
    if (serial != polledChat.serial)
        return;
    const QJsonValue snapshot = body.value(QLatin1String("reactionsSnapshot"));
    if (!snapshot.isNull())
        emit reactionsUpdated(name, parseReactionsSnapshot(snapshot));
}

void AuthClient::pollMessages()
{
    if (polledChatUsername.isEmpty()) {
        messagePollTimer.stop();
        return;
    }
    const qint64 userId = idForUsername(polledChatUsername);
    // The timer keeps running, so a friend who appears later is picked up by a following tick.
    if (userId == 0)
        return;
    if (polledChatNeedsOpening) {
        openPolledConversation();
        return;
    }
    if (polledChat.firstFetchPending)
        return;
    // The opening was stopped at a message without a key. Ticks do nothing until the hold ends,
    // then repeat the first fetch instead of an ordinary poll.
    if (polledChat.firstFetchHeld) {
        if (!holdIsWaiting(polledChat.hold)) {
            polledChat.firstFetchHeld = false;
            sendFirstFetch();
        }
        return;
    }
    // Two polls at once would ask from the same position and bring the same messages twice. During
    // a hold a poll would only bring the unopened message again.
    if (messagePollInFlight || holdIsWaiting(polledChat.hold))
        return;

    messagePollInFlight = true;
    const QString name = polledChatUsername;
    const quint64 serial = polledChat.serial;
    const QString path = QStringLiteral("messages_get.php?userId=%1&sinceId=%2&reactionsVersion=%3")
                                 .arg(userId)
                                 .arg(polledChat.lastMessageId)
                                 .arg(polledChat.reactionsVersion);
    fetchConversation(
            path, [this, name] { return directOpeningContext(name); },
            [this, serial, name](PreparedReply &reply) {
                // Still set while the worker opened the reply: the next poll
                // asks from where this one ends.
                messagePollInFlight = false;
                // Polls allow slices, so the walk may end in a later turn of the event loop.
                applyPollReply(name, serial, reply, true);
            });
}

void AuthClient::applyPollReply(const QString &name, quint64 serial, bool ok,
                                const QJsonObject &body)
{
    // Handles an already parsed body without slices, so the whole reply has been applied when this
    // call returns.
    PreparedReply reply = prepareReply(ok, 0, body, directOpeningContext(name), false);
    applyPollReply(name, serial, reply, false);
}

void AuthClient::applyPollReply(const QString &name, quint64 serial, PreparedReply &reply,
                                bool inSlices)
{
    const QJsonObject &body = reply.body;
    if (serial != polledChat.serial || name != polledChatUsername
        || !replySucceeded(reply.ok, body))
        return; // failed, or the conversation was closed or switched meanwhile
    // Shared because the walk can outlive this call: each queued slice holds it and continues from
    // walk->next.
    auto walk = std::make_shared<PollReplyWalk>();
    // The batch lives as long as the walk, so the read marks of all slices are gathered together.
    walk->readMarks = std::make_shared<ReadMarkBatch>(this);

    emit friendTypingChanged(name, body.value(QLatin1String("otherTyping")).toBool());
    if (serial != polledChat.serial)
        return;
    const QJsonValue snapshot = body.value(QLatin1String("reactionsSnapshot"));
    // Only JSON null counts as no snapshot; an empty array still goes out as an empty list.
    if (!snapshot.isNull()) {
        emit reactionsUpdated(name, parseReactionsSnapshot(snapshot));
        if (serial != polledChat.serial)
            return;
    }
    // Read before the reply is moved into the walk below, as body refers to the reply's own
    // member.
    polledChat.reactionsVersion = readId(body.value(kReactionsVersion));

    walk->name = name;
    walk->serial = serial;
    walk->inSlices = inSlices;
    walk->reply = std::move(reply);
    if (!walk->reply.messages.isEmpty())
        walk->cacheWrites = std::make_shared<CacheBatch>(this);
    walkPollReply(walk);
}

void AuthClient::walkPollReply(const std::shared_ptr<PollReplyWalk> &walk)
{
    const QString &name = walk->name;
    const quint64 serial = walk->serial;
    const QJsonObject &body = walk->reply.body;
    QList<PreparedMessage> &messages = walk->reply.messages;
    const QString conversation = directConversationKey(name);
    // Closed or switched between two slices: the rest is fetched again when
    // the conversation is opened again.
    bool switched = serial != polledChat.serial;
    bool held = false;
    QElapsedTimer slice;
    slice.start();
    // Where this slice starts. Requiring next to be beyond it means each slice takes at least one
    // message, so the walk advances even if a single message uses up the whole time.
    const qsizetype first = walk->next;
    while (!switched && walk->next < messages.size()) {
        // A reply of hundreds of messages is taken a slice at a time, so the
        // window draws between slices; no poll is sent meanwhile.
        if (walk->inSlices && walk->next > first && slice.elapsed() >= kReplySliceMs) {
            // The poll's callback has already cleared the flag. It is set again so that no tick
            // asks from a position this walk is still moving.
            messagePollInFlight = true;
            QMetaObject::invokeMethod(
                    this,
                    [this, walk, generation = sessionGeneration] {
                        if (isCurrentSession(generation))
                            walkPollReply(walk);
                    },
                    Qt::QueuedConnection);
            return;
        }
        PreparedMessage &prepared = messages[walk->next++];
        const QJsonObject &message = prepared.message;
        const qint64 id = readId(message.value(kId));
        const bool mine = readId(message.value(kSenderId)) == myUserId;
        const bool opened = prepared.opened;
        const QVariantMap &entry = prepared.entry;
        // The friend's new key may still be on its way: the rest of the
        // reply waits for a sync (the position stays before this message).
        if (!opened && !isOwnEcho(message, mine, pendingClientNonces)
            && holdAtUnopened(polledChat.hold, id)) {
            // lastMessageId still lies before this message, so the poll after the hold brings it
            // and those behind it again, but not the ones already taken.
            held = true;
            break;
        }
        // The file has to be in place before the signal below hands out its URL.
        if (prepared.media)
            prepared.media->commit();
        polledChat.lastMessageId = qMax(polledChat.lastMessageId, id);
        if (opened) {
            writePreparedToCache(conversation, id, prepared);
            if (id == polledChat.hold.messageId)
                polledChat.hold = HeldMessage();
        }
        // Comes after the cache write: our own message is stored like any other, but the sender's
        // view already shows it, so no signal follows.
        if (consumeOwnEcho(message, mine, pendingClientNonces))
            continue;
        const QString type = entry.value(QStringLiteral("type")).toString();
        if (opened) {
            // One sound for a reply, however many messages it brings.
            if (!mine && !walk->soundPlayed) {
                playSound(Sound::Message);
                walk->soundPlayed = true;
            }
            emit messageReceived(name, QString::number(id), type, entryContent(entry),
                                 message.value(QLatin1String("createdAt")).toString(),
                                 entry.value(QStringLiteral("durationMs")).toInt(), mine);
        } else if (type == QLatin1String("image")) {
            emit chatError(tr("Couldn't decrypt a photo from %1.").arg(name));
        } else if (type == QLatin1String("voice")) {
            emit chatError(tr("Couldn't decrypt a voice message from %1.").arg(name));
        } else if (type == QLatin1String("video")) {
            emit chatError(tr("Couldn't decrypt a video from %1.").arg(name));
        } else {
            emit chatError(tr("Couldn't decrypt a message from %1.").arg(name));
        }
        // A receiver opened another conversation: the rest of this reply is
        // fetched again when this one is reopened.
        switched = serial != polledChat.serial;
    }
    Q_UNUSED(held);
    // Lets go of the cache batch before the last signals. It is null when the reply had no
    // messages, and the reset then does nothing.
    walk->cacheWrites.reset();
    // Only a walk that continued from an earlier slice has set the flag itself. Clearing it in
    // other cases could hide a poll that is really under way.
    if (walk->inSlices && first > 0)
        messagePollInFlight = false;
    if (!switched)
        emit messageStatusesUpdated(name, readId(body.value(QLatin1String("otherDeliveredUpTo"))),
                                    readId(body.value(QLatin1String("otherReadUpTo"))));
    // The reply's read marks go out now, one per friend.
    walk->readMarks.reset();
}

void AuthClient::stopMessagePolling()
{
    messagePollTimer.stop();
    polledChatUsername.clear();
    // Makes replies and slices still outstanding see a foreign serial and change nothing.
    // messagePollInFlight is left alone, because the poll still under way clears it when it comes
    // back.
    ++polledChat.serial;
    polledChat.firstFetchPending = false;
    polledChatNeedsOpening = false;
    polledChat.firstFetchHeld = false;
    polledChat.shown.clear();
    polledChat.fetched.clear();
    polledChat.hold = HeldMessage();
}

void AuthClient::markRead(const QString &withUsername, const QString &lastMessageId)
{
    const qint64 userId = idForUsername(withUsername);
    if (userId == 0)
        return;
    if (readMarkBatchDepth > 0) {
        // Called from a receiver of a reply's signals: the service's mark
        // means "read up to", so one post with the highest id says it all.
        const qint64 id = lastMessageId.toLongLong();
        // Marks of 40, 42 and 41 for one friend end as a single post with 42.
        auto it = batchedReadMarks.find(userId);
        if (it == batchedReadMarks.end())
            batchedReadMarks.insert(userId, id);
        else
            *it = qMax(*it, id);
        return;
    }
    postReadMark(userId, lastMessageId.toLongLong());
}

AuthClient::ReadMarkBatch::ReadMarkBatch(AuthClient *client)
    : c(client)
    , generation(client->sessionGeneration)
{
    // Batches may nest or overlap, as when a sliced walk is still open while another reply is
    // applied; the marks go out when the last one ends.
    ++c->readMarkBatchDepth;
}

AuthClient::ReadMarkBatch::~ReadMarkBatch()
{
    if (--c->readMarkBatchDepth > 0)
        return;
    // Emptied before the session check, so that marks which are dropped can't turn up in a later
    // batch.
    const QHash<qint64, qint64> marks = std::exchange(c->batchedReadMarks, {});
    // A receiver may have signed out meanwhile: the marks belong to the
    // session that received the messages.
    if (!c->isCurrentSession(generation) || c->tearingDown)
        return;
    for (auto it = marks.constBegin(); it != marks.constEnd(); ++it)
        c->postReadMark(it.key(), it.value());
}

void AuthClient::postReadMark(qint64 userId, qint64 lastMessageId)
{
    ++readMarksPosted;
    QJsonObject body;
    body.insert(QLatin1String("userId"), userId);
    body.insert(QLatin1String("lastReadMessageId"), lastMessageId);
    // No callback is given, so a failed post is neither shown nor repeated from here.
    apiCall("POST", QStringLiteral("messages_read.php"), body, true, nullptr);
}
