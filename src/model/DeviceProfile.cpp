/*
 * Decides whether the interface uses lighter visuals, from a performance mode, the machine's
 * memory, core count and processor name, and its power and thermal state; it also builds a
 * one-line hardware summary. The functions ending in For take every input as arguments. The
 * argumentless ones feed them this machine's values: memory, cores and processor name are read
 * once per process, and the power and thermal answer is kept for a second.
 */
#include "model/DeviceProfile.h"

#include "model/TextUtil.h"
#include "platform/SystemInfo.h"

#include <QElapsedTimer>
#include <QMutex>

#include <cmath>

namespace DeviceProfile {

// Rounds to the nearest whole gibibyte: 7.6 GiB gives 8, and 8.5 GiB gives 9, since halves round
// away from zero.
int roundedGB(qint64 bytes)
{
    return int(std::llround(double(bytes) / 1073741824.0));
}

bool constrainedFor(bool lowPower, SystemInfo::ThermalState thermal)
{
    using SystemInfo::ThermalState;
    return lowPower || thermal == ThermalState::Serious || thermal == ThermalState::Critical;
}

bool lightVisualsFor(PerformanceMode mode, int memoryGB, int cores, const QString &chip,
                     const std::function<bool()> &constrained)
{
    switch (mode) {
    case PerformanceMode::Light:
        return true;
    case PerformanceMode::Full:
        return false;
    case PerformanceMode::Auto:
        break;
    }
    // In Auto mode, under 9 GB, under 5 cores or the listed vendor in the processor name chooses
    // light visuals without calling constrained. Only a machine that passes all three checks asks
    // it.
    if (memoryGB < 9 || cores < 5 || chip.contains(QLatin1String("Intel"), Qt::CaseSensitive))
        return true;
    return constrained();
}

QString summaryFor(const QString &chip, int memoryGB, int cores)
{
    return chip + QStringLiteral(" · ") + QString::number(memoryGB) + QStringLiteral(" Go · ")
           + TextUtil::counted(cores, QStringLiteral("cœur"), QStringLiteral("cœurs"));
}

int memoryGB()
{
    static const int value = roundedGB(SystemInfo::physicalMemoryBytes());
    return value;
}

int cores()
{
    static const int value = SystemInfo::onlineProcessors();
    return value;
}

QString chip()
{
    static const QString value = SystemInfo::processorName();
    return value;
}

bool isConstrained()
{
    // Views ask at every draw, and a thermal zone's temperature can take the
    // firmware milliseconds to read: the answer is kept for one second.
    static QMutex mutex;
    static QElapsedTimer age;
    static bool value = false;
    QMutexLocker lock(&mutex);
    if (!age.isValid() || age.hasExpired(1000)) {
        // lowPowerMode is asked directly here, so false is passed in its place and the thermal
        // state decides the rest.
        value = SystemInfo::lowPowerMode() || constrainedFor(false, SystemInfo::thermalState());
        age.start();
    }
    return value;
}

bool lightVisuals(PerformanceMode mode)
{
    return lightVisualsFor(mode, memoryGB(), cores(), chip(),
                           [] { return isConstrained(); });
}

QString summary()
{
    return summaryFor(chip(), memoryGB(), cores());
}

} // namespace DeviceProfile
