"""Quorvant - A bilingual quantitative finance toolkit"""

from . import equity as equity
from . import forwards as forwards
from . import options as options
from . import rates as rates
