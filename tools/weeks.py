"""How Larkboard numbers weeks, for the tools that write targets and close them (seed.py,
sales_feed.py): weeks run from Sunday to Saturday and are cut at the ends of the year."""
import datetime


def week_number(day):
    """Week of the year with weeks from Sunday to Saturday, not carried over
    into the neighbouring year: from 0 (days before the first Sunday when
    1 January falls on Thursday to Saturday) up to 53."""
    day_of_week = day.isoweekday() % 7 + 1  # Sunday 1 .. Saturday 7
    return (day.timetuple().tm_yday - day_of_week + 10) // 7


def week_of(day):
    """First and last day of the week that holds the day: Sunday to Saturday, cut at the ends of
    the year, as the targets number weeks (the week of 1 January starts that day)."""
    sunday = day - datetime.timedelta(days=day.isoweekday() % 7)
    return (max(sunday, datetime.date(day.year, 1, 1)),
            min(sunday + datetime.timedelta(days=6), datetime.date(day.year, 12, 31)))
