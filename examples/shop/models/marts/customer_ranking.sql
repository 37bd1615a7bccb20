select
    customer_id,
    full_name,
    country_code,
    lifetime_value,
    rank() over (order by lifetime_value desc) as overall_rank,
    sum(lifetime_value) over (partition by country_code) as country_value
from {{ ref('customers') }}
where order_count > 0
