#include "brennix/record/Record.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

#include "brennix/text/Cp1252.h"
#include "brennix/text/Printable.h"
#include "brennix/update/UpdateTexts.h"

namespace brennix {
namespace {

std::string Hex32(std::uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

QJsonValue OrNull(const std::optional<int>& v) { return v ? QJsonValue(*v) : QJsonValue(); }

// Names are bytes: one that is not UTF-8 is shown escaped, never mangled. A
// backslash is doubled whenever escapes are possible, so that the byte 0xFF
// and the four characters "\xFF" never give the same name.
QString NameText(const std::string& name) {
    QString text = QString::fromStdString(name);
    const bool utf8 = text.toStdString() == name;
    if (utf8 && name.find('\\') == std::string::npos) return text;
    std::string doubled;
    for (const char c : name) doubled += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return QString::fromStdString(utf8 ? doubled : Printable(doubled));
}

}  // namespace

ImageFacts FactsOf(const FirmwareImage& image) {
    const BiosHeader& header = image.Header();
    const QByteArray block(reinterpret_cast<const char*>(image.Block().data()),
                           static_cast<qsizetype>(image.Block().size()));
    return {std::to_string(header.VerMajor()) + "." + std::to_string(header.VerMinor()),
            Hex32(header.ImageTag()), Cp1252ToUtf8(header.InfoText()), header.ProgramSize(),
            QCryptographicHash::hash(block, QCryptographicHash::Sha256).toHex().toStdString()};
}

std::string ImageSummaryWithHash(std::span<const std::uint8_t> block) {
    try {
        const FirmwareImage image = FirmwareImage::Load(block);
        return Fill(Text(UpdateText::kSummaryWithHash),
                    {ImageSummaryText(image.Header()), FactsOf(image).sha256});
    } catch (const ImageError&) {
        return ImageSummaryOrWhy(block);
    }
}

std::string NewRunId() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    std::random_device random;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%011llX-%08X", static_cast<unsigned long long>(ms),
                  static_cast<unsigned>(random()));
    return buf;
}

std::string AttemptMessage(const Attempt& a) {
    if (!a.notStarted.empty()) return Fill(Text(UpdateText::kNotStarted), {a.notStarted});
    return OutcomeMessage(a.outcome);
}

std::string AttemptAdvice(const Attempt& a) {
    return a.notStarted.empty() ? WhatToDo(a.outcome) : std::string();
}

const char* StepName(const Attempt& a) {
    return a.notStarted.empty() ? StepName(a.outcome.step) : kStepNotStarted;
}

QByteArray JsonRecord(const Attempt& a, const ImageFacts& image, const RunFacts& run) {
    const UpdateOutcome& o = a.outcome;
    QJsonObject record;
    record["port"] = NameText(a.port);
    record["port_path"] = a.portPath.empty() ? QJsonValue() : QJsonValue(NameText(a.portPath));
    record["label"] = a.label.empty() ? QJsonValue() : QJsonValue(NameText(a.label));
    record["run"] = QString::fromStdString(run.run);
    record["unit"] = a.unit.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(a.unit));
    // The factory's own words, checked as text when they were given: as they are.
    record["station"] = QString::fromStdString(run.station);
    QJsonObject fields;
    for (const auto& [key, value] : run.fields) {
        fields[QString::fromStdString(key)] = QString::fromStdString(value);
    }
    record["fields"] = fields;
    record["version"] = QString::fromStdString(run.version);
    record["final"] = a.final;
    record["ok"] = o.ok;
    record["attempt"] = a.attempt;
    if (o.ok) {
        record["step"] = QJsonValue();
        record["message"] = QJsonValue();
    } else {
        record["step"] = StepName(a);
        QString message = QString::fromStdString(AttemptMessage(a));
        message.replace("\r\n", "\n");
        record["message"] = message;
    }
    const std::string advice = AttemptAdvice(a);
    record["advice"] = advice.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(advice));
    record["status"] = OrNull(o.status);
    record["system_error"] = OrNull(o.systemError);
    record["address"] = o.address ? QJsonValue(static_cast<qint64>(*o.address)) : QJsonValue();
    record["cpu_id"] =
        o.cpuId ? QJsonValue(QString::fromStdString(CpuIdText(o.cpuId))) : QJsonValue();
    record["image"] =
        QJsonObject{{"version", QString::fromStdString(image.version)},
                    {"tag", QString::fromStdString(image.tag)},
                    {"info", QString::fromStdString(image.info)},
                    {"bytes", static_cast<qint64>(image.bytes)},
                    {"sha256", QString::fromStdString(image.sha256)},
                    {"path", run.imagePath ? QJsonValue(NameText(*run.imagePath)) : QJsonValue()}};
    record["pages"] = static_cast<qint64>(o.pagesAcknowledged);
    QJsonArray notes;
    for (const std::string& note : o.notes) notes.append(QString::fromStdString(note));
    record["notes"] = notes;
    record["started"] = a.started.toUTC().toString(Qt::ISODateWithMs);
    record["seconds"] = std::round(a.seconds * 1000) / 1000;
    return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

}  // namespace brennix
