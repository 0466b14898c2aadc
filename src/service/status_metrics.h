#pragma once
// The service's status in the Prometheus text exposition format, for node_exporter's textfile
// collector: every metric is named impresso_..., a printer's carry its slot and queue as labels.
#include <QByteArray>
#include <QString>

#include "service/service_status.h"

namespace impresso {

QByteArray prometheusText(const ServiceStatus& status);

// Writes impresso.prom into the folder, whole or not at all (the collector must never read half a
// file; its temporary name does not end in .prom). Readable by all: the collector runs as another
// user, and the metrics hold no secret. Throws Error.
void writeMetricsFile(const QString& folder, const ServiceStatus& status);

}  // namespace impresso
