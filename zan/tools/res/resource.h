// Resource ids of zan_perfmeter.
#define IDI_PERFMETER 101
