// The classes of the chart data test library (ChartDataTestModule.so): a data object with its
// array and holder (fakes::CFakeChartArrayData), and a data object that has neither.
#pragma once

#include "platform/com/Com.h"

KRV_DEFINE_GUID(CLSID_TestChartArrayData, "1990AF22-3B07-4B80-AFAD-3A042E4544BF");
KRV_DEFINE_GUID(CLSID_TestChartBareData, "B50288A3-581E-4E73-B900-002EF8753378");
